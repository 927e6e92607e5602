#pragma once
// The scoreboard (interface 7): the received score list ten rows a page, the scores counting up
// from 0 once the window has slid into place, the page buttons, the back button and an emblem
// that pulses beside the table.
#include <cstdint>
#include <string>
#include <vector>

#include "netgame/scores.h"

// What the scoreboard shows, apart from its windows.
class ScoreboardModel {
public:
    static constexpr int kRowsPerPage = 10;
    static constexpr int kFramesPerCount = 3;

    struct Row {
        bool used = false;
        std::string name;
        std::string score;
        bool coloured = false;  // in the team's colour
        uint8_t colour[3] = {0, 0, 0};
    };

    // Page 0, the count-up at 0 and not yet started.
    void Open();
    // One frame; inPlace: the window has reached its place. True when the rows changed.
    bool Frame(const std::vector<ScoreEntry>& entries, bool inPlace);
    // The final scores at once (the count-up ends).
    void ShowFinal() { countUp_ = -1; }
    Row RowAt(const std::vector<ScoreEntry>& entries, int j) const;
    bool PrevEnabled() const { return page_ > 0; }
    bool NextEnabled(const std::vector<ScoreEntry>& entries) const {
        return static_cast<int64_t>(page_ + 1) * kRowsPerPage < static_cast<int64_t>(entries.size());
    }
    void PrevPage() { if (page_ > 0) --page_; }
    void NextPage(const std::vector<ScoreEntry>& entries) { if (NextEnabled(entries)) ++page_; }
    int Page() const { return page_; }
    // The count-up value, -1 once it has ended.
    int32_t CountUp() const { return countUp_; }

private:
    int page_ = 0;
    int32_t countUp_ = 0;
    int frames_ = 0;
};

// The emblem's picture at a frame of the cycle: 10047 for 200 frames, then 10048, 10049 and
// 10050 for 25 frames each, over and over.
uint32_t ScoreboardPictureAt(uint32_t frame);

// The interface row's operations (the in-flight interface table's row 7).
void OpenScoreboard();
int PollScoreboard();
void CloseScoreboard();
bool ScoreboardOpen();
