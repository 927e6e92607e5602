# The set-up of story and free games: event 1 runs once in a temporary plot before the root plot
# opens, and sets how the factions regard each other.
events 1

event 1 setup
  SetFactionAttitude -40, 1, 7      # pirates and Earth
  SetFactionAttitude -40, 1, 8      # pirates and Mars
  SetFactionAttitude 10, 1, 2       # pirates and mercenaries
  SetFactionAttitude -20, 7, 8      # Earth and Mars
  SetFactionAttitude 20, 2, 7       # mercenaries and Earth
  SetFactionAttitude 20, 2, 8       # mercenaries and Mars
