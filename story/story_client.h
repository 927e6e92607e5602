#pragma once
// What a client holds of the story code while it is connected: the tracking screen's model and
// the handlers of the server's tracking messages (86: one ship's log, 135: targets).
#include <cstdint>

#include <vector>

#include "story/news.h"
#include "story/tracking_screen.h"

struct COMM_HANDLE;

// Fills the client's handler slots of 86 and 135 and clears the tracking screen.
void StoryClientStart();
// Empties the slots it filled.
void StoryClientEnd();

// The connected client's tracking screen.
TrackingScreenModel& ClientTrackingScreen();
// Opens and closes it over the client's link (135 asked for at the opening, 86 on a pick).
void OpenClientTrackingScreen();
void CloseClientTrackingScreen();
// A pick in one of its lists (0 ships, 1 commanders) with the list's notification.
void ClientTrackingListCommand(int list, int notification, int row);

// The news window's list for the news the client holds (message 124, kept by the client frame):
// the faction of the career, newest first, unread ones marked. Empty while no news has come.
std::vector<ListControlMessage> ClientNewsList(int career);

// Message 86 and 135 after their kind byte: 0, or -1 when the counts do not fit what the message
// holds or the screen's lists (the connection is then ended, with a log line).
int ClientReceiveTrackingLog(COMM_HANDLE& link, uint8_t kind);
int ClientReceiveTrackingTargets(COMM_HANDLE& link, uint8_t kind);
