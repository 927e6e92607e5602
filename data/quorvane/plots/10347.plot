# Melee hockey: the root plot. Event 1 at the start; event 8 when the time limit's alarm (key 3)
# or the goal limit ends the match.
events 8

event 1 start
  SetVariable 0, 0            # periods played

event 8 limit_reached
  SetVariable 0, 1
  EndRound
