#pragma once
// Shared fixture of the server and replication tests: a fresh universe and server per test, a
// login hook that gives each client a player ship, and a scripted client that talks to the
// server over the in-process link (or loopback TCP) and decodes what it is sent with the
// records' decoders into its own mirror.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "netgame/comm_handle.h"
#include "netgame/records/records.h"
#include "netgame/scores.h"
#include "netgame/server/replication.h"
#include "netgame/server/server.h"
#include "netgame/tests/support_net.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

// Thrown by the fatal-exit hook instead of ending the test program.
struct ServerFatal {
    std::string text;
};

// A client that speaks the protocol from a script.
struct ScriptedClient {
    COMM_HANDLE link;
    std::map<int16_t, UniMicro> mirror;
    std::map<int16_t, std::vector<uint8_t>> models;
    OwnShipState own{};
    ShipSystems systems{};
    TargetInfo target{};
    CargoScan cargo{};
    NewsRecord news{};
    uint8_t newsRead[kNewsHeadlines] = {};
    std::vector<int> kinds;          // message kinds decoded since the last Clear
    std::vector<int32_t> answers;    // i32 values of answers 19 and 50, in order
    std::vector<int> packetBytes;    // message bytes of each packet received
    // What the messages to players brought: HUD messages (number, text; kind 4 has none),
    // one-line texts (37), comm messages (65), voice blocks (20) and one-byte messages
    // (8, 10, 11, 13, 18, 57, 134, 145) as (kind, byte).
    struct Comm {
        int16_t voice, picture, sender;
        std::string text;
    };
    struct Voice {
        int sender;
        std::vector<uint8_t> bytes;
    };
    std::vector<std::pair<int, std::string>> huds;
    std::vector<std::string> texts;
    std::vector<Comm> comms;
    std::vector<Voice> voices;
    std::vector<std::pair<int, int>> bytes;
    std::vector<BaseEntry> docked;   // message 45
    int framesEnded = 0;             // end-of-frame messages seen
    int refusedReason = -1;
    HostilityFlags reserved{};       // message 123
    RelationGroup channels[4]{};     // message 35
    bool broken = false;             // a message could not be decoded
    // The navigation map: the header (25: military byte and selected id first), the contacts
    // by id (26), names told (32) and withdrawn (33), and lock answers (34: state, name).
    NavHeader navHeader{};
    int16_t navSelected = -1;
    std::map<int16_t, NavObject> navContacts;
    std::vector<ObjectNameRecord> names;
    std::vector<int16_t> namesGone;
    std::vector<std::pair<int, std::string>> locks;
    // Market answers and notices: equipment prices (62), stock notices 55 and 68 (kind, item,
    // change) and the fuel and energy answers 71, 74, 77, 78 (kind, two values).
    GadgetPrices prices{};
    struct Market {
        int kind;
        int32_t a, b;
    };
    std::vector<Market> market;

    ~ScriptedClient();
    // Joins the in-process link (the server's slot must listen on it).
    bool ConnectInProcess();
    // Connects to a TCP port on loopback and waits until connected.
    bool ConnectTcp(uint16_t port);
    // Message 15 with a version byte.
    void Login(uint8_t version = 1);
    // Message 1 with a neutral control record (or the one given).
    void Control();
    void Control(const ControlRecord& record);
    // Raw message bytes.
    void Raw(const std::vector<uint8_t>& bytes);
    // Sends what is queued as one packet.
    void Flush();
    // Takes every packet waiting and decodes it.
    void Receive();
    // As Receive, pumping and retrying (TCP) until an end-of-frame arrives or time runs out.
    bool ReceiveFrame();
    void Clear() {
        kinds.clear(); answers.clear(); packetBytes.clear();
        huds.clear(); texts.clear(); comms.clear(); voices.clear(); bytes.clear();
    }
    int Count(int kind) const;
};

class ServerHarness : public NetTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An object of the kind at whole-unit coordinates, visible at close range (radius 100,
    // model 1), its sensors blind (so only size decides what the player sees).
    GalObj* Make(int kind, int64_t x, int64_t y, int64_t z, int32_t id = -1);
    // Opens the in-process link on a slot, connects a client and logs it in.
    void JoinInProcess(ScriptedClient& client, int slot = 0);
    // One frame: the client's queued messages go, the server runs a frame (the frame counter
    // advances), and the client takes what it was sent.
    void Frame(ScriptedClient& client, int hosting = 0);
    // Opens a TCP slot, connects the remote client to it and logs it in while the local client
    // hosts (Step); the remote is then stepped with the others.
    void JoinTcp(ScriptedClient& local, ScriptedClient& remote, int slot);
    // One hosted frame; the remote clients answer with control records so that none times out.
    void Step(ScriptedClient& local);
    // Moves an object by whole units.
    static void Move(GalObj* o, int32_t dx, int32_t dy, int32_t dz);
    // One change of a scripted game to the object: 0 a small move, 1 a turn, 2 a new display
    // value, 3 a far move (absolute, or out of sight); anything else leaves it.
    static void Stir(GalObj* o, int what, Random15& random);

    std::optional<GameContext> game;
    ObjectRegistry* universe = nullptr;
    std::vector<ScriptedClient*> remotes;  // joined over TCP
};

// Position at which the login hook places the next player ship.
extern UniversePosition g_nextShipPosition;
// Versions that the login hook refuses (answering 27 and reason 9).
constexpr uint8_t kRefusedVersion = 99;

// ---- Definitions (header-only: the fixture is shared by two test programs) ----------------

#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/pump.h"
#include "foundation/random.h"
#include "netgame/codec.h"
#include "netgame/inprocess_link.h"
#include "netgame/sockets.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/net.h"

inline UniversePosition g_nextShipPosition{};

namespace server_test {

[[noreturn]] inline void ThrowFatal(int) {
    ServerFatal f;
    const auto& boxes = plat::RecordedBoxes();
    if (!boxes.empty()) f.text = boxes.back().text;
    plat::ClearRecordedBoxes();
    throw f;
}

inline bool SendsAbsolute(uint8_t kind) { return KindInfo(kind).codecOption != 0; }

// The login hook: a player ship (kind 0, id 32000 + slot) with a pilot block, in game.
inline int TestEnter(int slot, uint8_t version) {
    ClientSlot* s = GetClientSlot(slot);
    if (version == kRefusedVersion) {
        s->link.SendByte(27);
        s->link.SendByte(9);
        return 0;
    }
    GalObj* ship = NewObject(&g_nextShipPosition, 0, kPlayerObjectIdBase + slot);
    std::strcpy(ship->name, "Pilot");
    ship->radius = 100;
    ship->modelId = 1;
    ship->current.v[kSvHull] = ship->base.v[kSvHull] = 1000;
    ship->current.v[kSvMaxHull] = ship->base.v[kSvMaxHull] = 1000;
    ship->current.v[kSvConcealment] = 2;
    uint16_t aux = 0;
    auto* p = static_cast<PlayerPilotState*>(DREXL_NewHandle(&aux, kPlayerPilotStateSize));
    ship->auxHandle = aux;
    std::memset(static_cast<void*>(p), 0, kPlayerPilotStateSize);
    p->condition = 100;
    p->scanRange = 2660000;
    DREXL_UnRequest(p);
    s->playerObject = ship->uniqueId;
    s->viewObject = ship->uniqueId;
    s->viewNumber = 1;
    s->state = kSlotInGame;
    return 1;
}

}  // namespace server_test

inline ScriptedClient::~ScriptedClient() {
    if (link.link != -1) link.Close();
}

inline bool ScriptedClient::ConnectInProcess() { return link.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}) == 0; }

inline bool ScriptedClient::ConnectTcp(uint16_t port) {
    if (link.OpenClient(kLinkTcp, ConnectAddress{plat::LoopbackAddress(), port, 1}) != 0) return false;
    for (int i = 0; i < 5000; ++i) {
        PumpMessages();
        if (link.GetState(1) & kLinkConnected) return true;
        plat::GetClock().Sleep(1);
    }
    return false;
}

inline void ScriptedClient::Login(uint8_t version) {
    link.SendByte(15);
    link.SendByte(version);
}

inline void ScriptedClient::Control() { Control(NeutralControlRecord()); }

inline void ScriptedClient::Control(const ControlRecord& record) {
    link.SendByte(1);
    EncodeControlRecord(link, record);
}

inline void ScriptedClient::Raw(const std::vector<uint8_t>& bytes) {
    link.Send(bytes.data(), static_cast<int32_t>(bytes.size()));
}

inline void ScriptedClient::Flush() { link.Flush(0); }

inline int ScriptedClient::Count(int kind) const {
    int n = 0;
    for (int k : kinds) n += k == kind;
    return n;
}

inline void ScriptedClient::Receive() {
    COMM_HANDLE& h = link;
    while (h.Suck() == 1) {
        packetBytes.push_back(h.incoming.Count());
        while (h.incoming.Count() > 0 && !broken) {
            const int kind = h.ReceiveByte();
            kinds.push_back(kind);
            int16_t id = 0;
            int32_t v = 0;
            switch (kind) {
                case kSmOwnShip: DecodeOwnShipState(h, own); break;
                case kSmTarget: DecodeTargetInfo(h, target); break;
                case kSmSystems: DecodeSystemStates(h, systems); break;
                case kSmCargoScan: DecodeCargoScan(h, cargo); break;
                case kSmObjectGone:
                    ReceiveShort(h, &id);
                    mirror.erase(id);
                    models.erase(id);
                    break;
                case kSmObjectDied: {
                    int16_t death;
                    ReceiveShort(h, &death);
                    uint8_t vel[3];
                    h.Receive(vel, 3);
                    ReceiveShort(h, &id);
                    answers.push_back(death);
                    for (uint8_t b : vel) answers.push_back(static_cast<int8_t>(b));
                    mirror.erase(id);
                    models.erase(id);
                    break;
                }
                case kSmObjectState: {
                    ReceiveShort(h, &id);
                    auto it = mirror.find(id);
                    if (it == mirror.end()) {
                        UniMicro fresh;
                        std::memset(&fresh, 0, sizeof fresh);
                        fresh.id = -1;
                        it = mirror.emplace(id, fresh).first;
                    }
                    UniMicro& e = it->second;
                    int32_t old[3];
                    std::memcpy(old, e.position, sizeof old);
                    DecodeGalObjState(h, e, &server_test::SendsAbsolute);
                    if (e.positionIsChange)
                        for (int i = 0; i < 3; ++i) e.position[i] += old[i];
                    const bool modelData = (KindInfo(e.kind).replicationClass & 2) != 0;
                    if (modelData) models.erase(id);
                    if (e.modelBlock) {
                        auto& m = models[id];
                        m.resize(ModelStateBytes(kModelStateMaxParts));
                        DecodeModelStateHeader(h, m.data());
                        DecodeModelPartStates(h, m.data(), static_cast<int>(m.size()));
                    }
                    if (modelData) {
                        ObjectMotion motion;
                        DecodeGalObjMotion(h, motion);
                    }
                    if (KindInfo(e.kind).replicationOption) ReceiveShort(h, &id);
                    break;
                }
                case kSmModelState: {
                    ReceiveShort(h, &id);
                    auto& m = models[id];
                    m.resize(ModelStateBytes(kModelStateMaxParts));
                    DecodeModelStateHeader(h, m.data());
                    DecodeModelPartStates(h, m.data(), static_cast<int>(m.size()));
                    break;
                }
                case kSmFlushModels:
                    for (auto it = mirror.begin(); it != mirror.end();) {
                        if (KindInfo(it->second.kind).replicationClass == 2) {
                            models.erase(it->first);
                            it = mirror.erase(it);
                        } else {
                            ++it;
                        }
                    }
                    break;
                case kSmEndOfFrame: ++framesEnded; break;
                case 124: DecodeNewsAnswer(h, news, newsRead); break;
                // The story's tracking answers go to the client's tracking screen.
                case 86: if (ClientReceiveTrackingLog(h, 86) != 0) broken = true; break;
                case 142: break;
                case 48: if (ClientReceivePlayerList(h) != 0) broken = true; break;
                case 108: if (ClientReceiveScoreList(h) != 0) broken = true; break;
                case 109: if (ClientApplyScoreChange(h) != 0) broken = true; break;
                case 135: if (ClientReceiveTrackingTargets(h, 135) != 0) broken = true; break;
                case 88: break;  // a headline notice
                case kSmFrameRate: answers.push_back(h.ReceiveByte()); break;
                case kSmPing:
                case 50:
                    ReceiveInt(h, &v);
                    answers.push_back(v);
                    break;
                case 27: refusedReason = h.ReceiveByte(); break;
                case 62: if (DecodeGadgetPrices(h, prices) != 0) broken = true; break;
                case 55: {
                    const uint8_t item = h.ReceiveByte();
                    ReceiveInt(h, &v);
                    market.push_back({kind, item, v});
                    break;
                }
                case 68: {
                    const uint8_t item = h.ReceiveByte();
                    ReceiveShort(h, &id);
                    market.push_back({kind, item, id});
                    break;
                }
                case 71: case 74: case 77: case 78: {
                    int32_t second = 0;
                    ReceiveInt(h, &v);
                    ReceiveInt(h, &second);
                    market.push_back({kind, v, second});
                    break;
                }
                case 3: case 4: {
                    const int n = h.ReceiveByte();
                    std::string text;
                    if (kind == 3) {
                        text.resize(h.ReceiveByte());
                        h.Receive(text.data(), static_cast<int32_t>(text.size()));
                    }
                    huds.emplace_back(n, text);
                    break;
                }
                case 37: {
                    char text[4096];
                    ReceiveString(h, text, sizeof text);
                    texts.emplace_back(text);
                    break;
                }
                case 65: {
                    Comm m{};
                    char text[4096];
                    ReceiveShort(h, &m.voice);
                    ReceiveShort(h, &m.picture);
                    ReceiveString(h, text, sizeof text);
                    ReceiveShort(h, &m.sender);
                    m.text = text;
                    comms.push_back(m);
                    break;
                }
                case 20: {
                    Voice b{};
                    b.sender = h.ReceiveByte();
                    int16_t n = 0;
                    ReceiveShort(h, &n);
                    b.bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
                    h.Receive(b.bytes.data(), n);
                    voices.push_back(b);
                    break;
                }
                case 10: case 11: {
                    int32_t at[3];
                    DecodeLogVector(h, at);
                    bytes.emplace_back(kind, h.ReceiveByte());
                    break;
                }
                case 8:
                    ReceiveShort(h, &id);
                    bytes.emplace_back(kind, h.ReceiveByte());
                    break;
                case 12: case 13: bytes.emplace_back(kind, 0); break;
                case 25:
                    h.ReceiveByte();
                    ReceiveShort(h, &navSelected);
                    if (DecodeNavHeader(h, navHeader) != 0) broken = true;
                    break;
                case 26: {
                    ReceiveShort(h, &id);
                    auto it = navContacts.find(id);
                    if (it == navContacts.end()) {
                        NavObject fresh;
                        std::memset(&fresh, 0, sizeof fresh);
                        it = navContacts.emplace(id, fresh).first;
                    }
                    if (DecodeNavObject(h, it->second) != 0) broken = true;
                    it->second.id = id;
                    break;
                }
                case 32: {
                    ObjectNameRecord r{};
                    if (DecodeObjectName(h, r) != 0) broken = true;
                    names.push_back(r);
                    break;
                }
                case 33:
                    ReceiveShort(h, &id);
                    namesGone.push_back(id);
                    break;
                case 34: {
                    const int state = h.ReceiveByte();
                    std::string name;
                    if (state == 1) {
                        char raw[31] = {};
                        h.Receive(raw, 30);
                        name = raw;
                    }
                    locks.emplace_back(state, name);
                    break;
                }
                case 18: case 145: case kSmDeath: bytes.emplace_back(kind, h.ReceiveByte()); break;
                case 123: DecodeHostilityFlags(h, reserved); break;
                case 35:
                    for (RelationGroup& g : channels) DecodeRelationGroup(h, g);
                    break;
                case 42: break;  // the comm screen opens
                case 134: bytes.emplace_back(kind, h.ReceiveByte()); break;  // film
                case 59: break;  // launched
                case 45: {  // docked at a base
                    BaseEntry entry{};
                    if (DecodeBaseEntry(h, entry) != 0) broken = true;
                    int32_t funds = 0;
                    ReceiveInt(h, &funds);
                    h.ReceiveByte();
                    docked.push_back(entry);
                    break;
                }
                case kSmNextControl: case kSmSendControl: case 43: case 44: case 120: break;
                default:
                    ADD_FAILURE() << "client cannot decode message kind " << kind;
                    broken = true;
                    break;
            }
            if (h.Overrun()) {
                ADD_FAILURE() << "message kind " << kind << " ran past its packet";
                broken = true;
            }
        }
    }
}

inline bool ScriptedClient::ReceiveFrame() {
    const int before = framesEnded;
    for (int i = 0; i < 3000; ++i) {
        Receive();
        if (framesEnded > before) return true;
        PumpMessages();
        plat::GetClock().Sleep(1);
    }
    return false;
}

inline void ServerHarness::SetUp() {
    NetTest::SetUp();
    GameContextOptions options;
    options.fatalHook = &server_test::ThrowFatal;
    game.emplace(options);
    ASSERT_TRUE(game->Started());
    universe = game->Universe();
    ResetServerHooks();
    GetServerHooks().clientEnter = &server_test::TestEnter;
    ServerCreateSlots(4);
    // What a game start resets (the frame and step counts), so that no test sees another's.
    Server().tickCounter = 0;
    Server().simStepTotal = Server().simStepBeforeTotal = 0;
    Server().cutscene = false;
    g_nextShipPosition = MakePosition(0, 0, 0);
}

inline void ServerHarness::TearDown() {
    ServerFreeSlots();
    ResetServerHooks();
    game.reset();
    universe = nullptr;
    NetTest::TearDown();
}

inline GalObj* ServerHarness::Make(int kind, int64_t x, int64_t y, int64_t z, int32_t id) {
    UniversePosition p = MakePosition(x, y, z);
    GalObj* o = NewObject(&p, kind, id);
    o->radius = 100;
    o->modelId = 1;
    o->base.v[kSvConcealment] = o->current.v[kSvConcealment] = 1000000;
    o->base.v[kSvHull] = o->current.v[kSvHull] = 100;
    return o;
}

inline void ServerHarness::JoinInProcess(ScriptedClient& client, int slot) {
    ClientSlot* s = GetClientSlot(slot);
    ASSERT_EQ(s->link.OpenServer(kLinkInProcess, 0), 0);
    s->state = kSlotListening;
    ASSERT_TRUE(client.ConnectInProcess());
    client.Login();
    Frame(client);
    ASSERT_EQ(s->state, kSlotInGame);
}

inline void ServerHarness::Frame(ScriptedClient& client, int hosting) {
    client.Flush();
    ServerFrame(hosting);
    ++Sim().frame;
    client.Receive();
}

inline void ServerHarness::JoinTcp(ScriptedClient& local, ScriptedClient& remote, int slot) {
    ClientSlot* s = GetClientSlot(slot);
    ASSERT_EQ(s->link.OpenServer(kLinkTcp, 0), 0);
    s->state = kSlotListening;
    ASSERT_TRUE(remote.ConnectTcp(GetTcpSlotPort(s->link.link & 0xFFFF)));
    for (int i = 0; i < 400 && s->state != kSlotConnected; ++i) Step(local);
    ASSERT_EQ(s->state, kSlotConnected);
    remote.Login();
    remote.Flush();
    for (int i = 0; i < 400 && s->state != kSlotInGame; ++i) Step(local);
    ASSERT_EQ(s->state, kSlotInGame);
    remotes.push_back(&remote);
}

inline void ServerHarness::Step(ScriptedClient& local) {
    PumpMessages();
    for (ScriptedClient* r : remotes) {
        r->Control();
        r->Flush();
    }
    local.Control();
    Frame(local, 1);
    for (ScriptedClient* r : remotes) r->Receive();
    plat::GetClock().Sleep(1);
}

inline void ServerHarness::Move(GalObj* o, int32_t dx, int32_t dy, int32_t dz) {
    const int32_t d[3] = {dx, dy, dz};
    AddUnitsToPosition(o->position, d);
}

inline void ServerHarness::Stir(GalObj* o, int what, Random15& random) {
    switch (what) {
        case 0: Move(o, random.Next() % 400 - 200, random.Next() % 9 - 4, 0); break;
        case 1: o->orientation.yaw = static_cast<uint16_t>(random.Next()); break;
        case 2: o->displayValue = random.Next(); break;
        case 3: Move(o, 40000, 0, 0); break;
        default: break;
    }
}
