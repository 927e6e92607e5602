# The story game: the root plot. Event 1 at the start; the chapters are queued from here.
events 2

alarm chapter_check key=1 elapsed=0 duration=14400 event=@chapter_check

event 1 start
  SetVariable 0, 1            # chapter
  SetAlarm chapter_check, 0

event 2 chapter_check
  SetAlarm chapter_check, 0
