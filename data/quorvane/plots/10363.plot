# Training: the root plot. Event 1 at the start opens the first level's plot.
events 1

event 1 start
  SetVariable 0, 0            # training level
  QueuePlot 10195, -1, 0
