# Melee deathmatch: the root plot. The server runs event 1 at the start, events 2 and 4, 2 or 3
# by the arena, and event 5 when the time limit's alarm (key 17) or the points limit ends the
# round. Events 9..16 bring in the AI ships; the game setting disables those beyond its count.
events 16

event 1 start
  SetVariable 0, 0            # rounds played
  SetVariable 1, 0            # arena kind: 0 open, 1 bounded, 2 solar system
  CallEventRange @ai_ship_1, @ai_ship_8

event 2 arena
  SetVariable 1, 1

event 3 solar_system
  SetVariable 1, 2

event 4 arena_bounds
  SetVariable 2, 1            # the arena's walls stand

event 5 limit_reached
  SetVariable 0, 1
  EndRound

event 9 ai_ship_1
  SetVariable 9, 1
event 10 ai_ship_2
  SetVariable 10, 1
event 11 ai_ship_3
  SetVariable 11, 1
event 12 ai_ship_4
  SetVariable 12, 1
event 13 ai_ship_5
  SetVariable 13, 1
event 14 ai_ship_6
  SetVariable 14, 1
event 15 ai_ship_7
  SetVariable 15, 1
event 16 ai_ship_8
  SetVariable 16, 1
