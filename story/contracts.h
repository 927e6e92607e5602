#pragma once
// What the in-flight and station screens call of the story's contracts, conversations,
// invitations and training. The server's handlers answer as a game without contracts or
// conversations does (nothing offered, nothing taken) and always read their whole message, so a
// client's request never puts the stream out of step.
#include <cstdint>
#include <string>
#include <vector>

#include "story/conversation_script.h"

struct COMM_HANDLE;
struct ContractListingEntry;

// ---- Conversations ----

constexpr int kConversationAttributes = 32;

// A conversation of a character: its options and their lines, and the 32 attribute bytes.
class Conversation {
public:
    Conversation(const char* name, int number);
    ~Conversation();
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    // Finds this conversation in a script resource (its bytes) and takes its options; a script
    // that is refused or lacks the conversation leaves it empty.
    void LoadFromScript(const void* records, int count);
    void LoadFromScript(const ConversationScript& script);
    // A saved 32-byte state, or null: the attributes cleared and every open option given 10.
    void ResetAttributes(const uint8_t* saved);
    bool IsOptionAvailable(int option, int level) const;
    int GetOptionKind(int option) const;
    // The voice value of an option's line (0 none).
    int LineValue(int option, int line) const;
    int LineCount(int option) const;
    const char* LineText(int option, int line) const;
    const char* OptionLabel(int option) const;
    // Marks an option chosen: its attribute cleared, every attribute moved by its plus and minus bytes.
    void ApplyOption(int option);
    void FreeOptions();

    int OptionCount() const { return static_cast<int>(data_.options.size()); }
    const char* Name() const { return name_.c_str(); }
    int Number() const { return number_; }
    const uint8_t* Attributes() const { return attributes_; }
    const ConversationData& Data() const { return data_; }

private:
    bool Valid(int option) const { return option >= 0 && option < OptionCount(); }
    std::string name_;
    int number_;
    uint8_t attributes_[kConversationAttributes] = {};
    ConversationData data_;
};

// ---- Contracts and missions ----

// A story contract's static record (30 bytes) by story contract number.
#pragma pack(push, 1)
struct StoryContractRecord {
    int16_t titleText;       // 0: text identifier of group 10045
    char pageSet[12];        // 2: briefing page-set name
    int16_t mission;         // 14
    int32_t baseId;          // 16
    int32_t careerMask;      // 20
    int16_t designPools[2];  // 24
    int16_t end;             // 28: -1
};
#pragma pack(pop)
static_assert(sizeof(StoryContractRecord) == 30);
// The table and its length (a game without story contracts has none).
const StoryContractRecord* StoryContractTable();
int StoryContractCount();

// The open-contract listing the client last received (message 111) for the contract screen.
int16_t ClientContractReputation();
uint8_t ClientContractPilotFlags();
int ClientOpenContractCount();
// Entry i of the listing, null outside it.
const ContractListingEntry* ClientOpenContract(int i);
// True once after each new listing (the screen's refresh flag), then false until the next.
bool TakeContractListingRefresh();
// Empties the listing (at each connect).
void ClearClientContractListing();

// The last contract status report (message 117).
struct ContractStatusReport {
    uint8_t status = 0;
    uint8_t career = 0;
    std::string text;
};
const ContractStatusReport& LastContractStatusReport();

// Longest text a contract message carries.
constexpr int32_t kMaxContractText = 4096;

// Client handlers of 111 and 117 after their kind byte; -1 when the message does not fit.
int ClientReceiveOpenContracts(COMM_HANDLE& link, uint8_t kind);
int DisplayFullContractInfo(COMM_HANDLE& link, uint8_t kind);

// Fills and empties the server's slots of the contract and invitation requests
// (112, 113, 116, 118, 139, 140, 141).
void InstallStoryRequestHandlers();
void RemoveStoryRequestHandlers();

// The server's count of launches in a training game (held at 255).
uint8_t TrainingLaunchCount();
void CountTrainingLaunch();
void ResetTrainingLaunchCount();

// ---- Invitations ----

// Milliseconds an invitation waits: n x 9000 + 9000, held to the 32-bit range.
int32_t GetRSVPWaitTime(int64_t n);

// ---- Markets ----

// The ship manager's pricing model; its owner is the market code.
class EconomyModel;
