# The free game: the root plot. Event 1 at the start; a slow alarm keeps the game's clock of days.
events 2

alarm day key=1 elapsed=0 duration=34560 event=@new_day

event 1 start
  SetVariable 0, 0            # days gone by
  SetAlarm day, 0

event 2 new_day
  SetAlarm day, 0
