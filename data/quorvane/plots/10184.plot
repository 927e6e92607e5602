# Melee, third variant: the root plot. Event 1 at the start; event 5 ends the round.
events 5

event 1 start
  SetVariable 0, 0

event 5 limit_reached
  EndRound
