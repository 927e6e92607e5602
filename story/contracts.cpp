#include "story/contracts.h"

#include <cstring>

#include "netgame/server/server.h"
#include "netgame/services.h"

// ---- Story contracts, training ----

const StoryContractRecord* StoryContractTable() { return nullptr; }
int StoryContractCount() { return 0; }

namespace {

uint8_t g_trainingLaunches = 0;

struct ContractListing {
    int16_t reputation = 0;
    uint8_t pilotFlags = 0;
    std::vector<ContractListingEntry> entries;
    bool refresh = false;
};
ContractListing g_listing;
ContractStatusReport g_report;

// A text sent as a 32-bit length and its bytes (no closing zero).
void SendLongText(COMM_HANDLE& h, const char* text) {
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    SendInt(h, n);
    h.Send(text, n);
}

// Reads such a text; false (the handle flagged) when its length does not fit the message.
bool ReceiveLongText(COMM_HANDLE& h, std::string& text) {
    int32_t n = 0;
    ReceiveInt(h, &n);
    if (h.Overrun()) return false;
    if (n < 0 || n > kMaxContractText || n > h.incoming.Count()) {
        h.FlagOverrun();
        return false;
    }
    text.assign(static_cast<size_t>(n), '\0');
    if (n > 0) h.Receive(text.data(), n);
    return !h.Overrun();
}

COMM_HANDLE* SlotLink(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    return s ? &s->link : nullptr;
}

int32_t ReadInt(COMM_HANDLE& h) {
    int32_t v = 0;
    ReceiveInt(h, &v);
    return v;
}

// 112: the contract id; no id names a contract.
void ServerSendContractDetails(int slot, int, const ClientMessageFields&) {
    COMM_HANDLE* h = SlotLink(slot);
    if (!h) return;
    ReadInt(*h);
    if (h->Overrun()) return;
    h->SendByte(112);
    SendLongText(*h, "ContractFail");
}

// 113, 139 and 141: one contract id or invitation key.
void ServerReadOneInt(int slot, int, const ClientMessageFields&) {
    if (COMM_HANDLE* h = SlotLink(slot)) ReadInt(*h);
}

// 116: the contract id and the hire answer.
void ServerAnswerContractApplicant(int slot, int, const ClientMessageFields&) {
    COMM_HANDLE* h = SlotLink(slot);
    if (!h) return;
    ReadInt(*h);
    h->ReceiveByte();
}

// 118: no contract or mission is taken.
void ServerSendCharacterContracts(int slot, int, const ClientMessageFields&) {
    COMM_HANDLE* h = SlotLink(slot);
    if (!h) return;
    h->SendByte(118);
    SendInt(*h, 0);
}

// 140: the answer byte and the invitation key.
void ServerAnswerRSVPInvitation(int slot, int, const ClientMessageFields&) {
    COMM_HANDLE* h = SlotLink(slot);
    if (!h) return;
    h->ReceiveByte();
    ReadInt(*h);
}

struct RequestHandler {
    uint8_t kind;
    ClientMessageHandler handler;
};
constexpr RequestHandler kRequests[] = {
    {112, &ServerSendContractDetails},  {113, &ServerReadOneInt},             {116, &ServerAnswerContractApplicant},
    {118, &ServerSendCharacterContracts},
    {139, &ServerReadOneInt},           {140, &ServerAnswerRSVPInvitation},   {141, &ServerReadOneInt},
};

}  // namespace

uint8_t TrainingLaunchCount() { return g_trainingLaunches; }
void CountTrainingLaunch() {
    if (g_trainingLaunches < 255) ++g_trainingLaunches;
}
void ResetTrainingLaunchCount() { g_trainingLaunches = 0; }

void InstallStoryRequestHandlers() {
    for (const RequestHandler& r : kRequests) SetClientMessageHandler(r.kind, r.handler);
}

void RemoveStoryRequestHandlers() {
    for (const RequestHandler& r : kRequests)
        if (GetClientMessageHandler(r.kind) == r.handler) SetClientMessageHandler(r.kind, nullptr);
}

// ---- The client's contract listing and reports ----

int16_t ClientContractReputation() { return g_listing.reputation; }
uint8_t ClientContractPilotFlags() { return g_listing.pilotFlags; }
int ClientOpenContractCount() { return static_cast<int>(g_listing.entries.size()); }

const ContractListingEntry* ClientOpenContract(int i) {
    return i >= 0 && i < ClientOpenContractCount() ? &g_listing.entries[static_cast<size_t>(i)] : nullptr;
}

bool TakeContractListingRefresh() {
    const bool r = g_listing.refresh;
    g_listing.refresh = false;
    return r;
}

void ClearClientContractListing() {
    g_listing = ContractListing{};
    g_report = ContractStatusReport{};
}

const ContractStatusReport& LastContractStatusReport() { return g_report; }

int ClientReceiveOpenContracts(COMM_HANDLE& link, uint8_t) {
    int16_t reputation = 0;
    ReceiveShort(link, &reputation);
    const uint8_t flags = link.ReceiveByte();
    int32_t count = 0;
    ReceiveInt(link, &count);
    // Every entry takes at least a byte: a count beyond what the message holds is refused.
    if (link.Overrun() || count < 0 || count > link.incoming.Count()) {
        NetLog("open contracts listing of %d entries refused", static_cast<int>(count));
        return -1;
    }
    std::vector<ContractListingEntry> entries(static_cast<size_t>(count));
    for (ContractListingEntry& e : entries)
        if (DecodeContractListingEntry(link, e) != 0) return -1;
    g_listing.reputation = reputation;
    g_listing.pilotFlags = flags;
    g_listing.entries = std::move(entries);
    g_listing.refresh = true;
    return 0;
}

int DisplayFullContractInfo(COMM_HANDLE& link, uint8_t) {
    ContractStatusReport report;
    report.status = link.ReceiveByte();
    report.career = link.ReceiveByte();
    if (!ReceiveLongText(link, report.text)) return -1;
    g_report = std::move(report);
    return 0;
}

int32_t GetRSVPWaitTime(int64_t n) {
    // n beyond what the product can hold gives the bound of its sign.
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    const int64_t t = n * 9000 + 9000;
    return t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : static_cast<int32_t>(t);
}
