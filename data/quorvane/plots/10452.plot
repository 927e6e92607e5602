# The set-up of training games: event 1 runs once in a temporary plot before the root plot opens.
events 1

event 1 setup
  SetFactionAttitude 50, 7, 7
