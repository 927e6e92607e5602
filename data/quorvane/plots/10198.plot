# Training level 4: event 1 starts it and sets the instructor's reminder alarm; event 2 is
# the reminder, event 3 the level's end.
events 3

alarm reminder key=1 elapsed=0 duration=2880 event=@reminder

event 1 start
  SetVariable 0, 3                # the level
  SetAlarm reminder, 0

event 2 reminder
  SetAlarm reminder, 1             # once more, a little later than the first

event 3 level_done
  PlotDone
