// Start-up and shutdown on the deterministic machine: the banner, each failure with its
// message, exit code 1 and no EMS page held, the boundary cases that start, the two
// handles named and freed screen handle first, and a host quit ending in ShutDown.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "browser/file_table.h"
#include "config/configuration.h"
#include "core/program_state.h"
#include "host_tree.h"
#include "platform/address_map.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "platform/sjis_utf8.h"
#include "roof/refresh_display.h"
#include "roof/set_up.h"
#include "roof/startup.h"
#include "test_machine.h"

namespace kobri {
namespace {


constexpr std::string_view PmdNotResident = "\x82\x6f\x82\x6c\x82\x63\x82\xaa\x8f\xed\x92\x93\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";
constexpr std::string_view PmdTooOld =
    "\x82\x6f\x82\x6c\x82\x63\x82\xcd\x76\x65\x72\x34\x2e\x37\x88\xc8\x8d\x7e\x82\xf0\x82\xa8\x8e\x67\x82\xa2\x82\xad\x82\xbe\x82\xb3\x82\xa2";
constexpr std::string_view ComspecMissing =
    "\x8a\xc2\x8b\xab\x95\xcf\x90\x94\x20\x43\x4f\x4d\x53\x50\x45\x43\x20\x82\xf0\x90\xdd\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";
constexpr std::string_view NoEmm = "\x82\x64\x82\x6c\x82\x6c\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
constexpr std::string_view EmsTooSmall = "\x82\x64\x82\x6c\x82\x72\x82\xcc\x8b\xf3\x82\xab\x97\x65\x97\xca\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
constexpr std::string_view EmsRefused =
    "\x82\x64\x82\x6c\x82\x72\x82\xf0\x8a\x6d\x95\xdb\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";

// The banner: everything up to and including its last empty line.
std::string Banner(const std::string& console) {
    size_t end = 0;
    for (int lines = 0; lines < 4; ++lines) end = console.find("\r\n", end) + 2;
    return console.substr(0, end);
}

// A spy in front of the EMS manager, in its own segment so the signature still counts.
struct EmsCall {
    uint16_t ax, bx, dx;
    std::string name;
};

class StartUpTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().InProcessDriver(); }
    // Drive C is a tree of the test's own holding the program's directory and a KOBRI.CFG.
    void BootWith(uint16_t free_pages, std::optional<uint8_t> version, bool ems = true, bool zuno = false) {
        auto options = testing::MachineOptions().Ems(free_pages).Drive('C', tree_.root());
        if (!ems) options.NoEms();
        if (zuno) options.Zuno();
        if (version) options.InProcessDriver({.version_byte = *version});
        Boot(options.Config("EXT:\r\n*.M 5 PMP $C\r\n//\r\n; end\r\n"));
    }
    testing::HostTree tree_;
    void SpyOnEms() {
        const FarPointer spy{address_map::EmsHandlerSegment, 0x0100};
        machine().PlaceRoutine(spy, [this](RegisterBlock& r) {
            EmsCall call{r.ax, r.bx, r.dx, {}};
            if (r.ax == 0x5301)
                for (uint16_t i = 0; i < 8; ++i) call.name.push_back(static_cast<char>(memory().ReadByte(r.ds, static_cast<uint16_t>(r.si + i))));
            ems()->Call(r);
            ems_calls.push_back(call);
        });
        machine().SetVector(0x67, spy);
    }
    // Ends the main loop from outside after a few passes, as a host quit does.
    void QuitAfterIdlePoints(uint64_t n, std::function<void()> while_running = {}) {
        machine().AddIdleTask([this, n, while_running] {
            if (machine().idle_points() == n) {
                if (while_running) while_running();
                machine().RequestHostQuit();
            }
        });
    }
    // Runs `then` once at an idle point of the main loop's second pass or later: after the
    // first refresh has cleared the start-up flags.
    void OnceTheMainLoopRuns(std::function<void()> then) {
        machine().AddIdleTask([this, then, seen_start = false, done = false]() mutable {
            if (ChangeFlags == StartUpFlags) seen_start = true;
            if (done || !seen_start || ChangeFlags == StartUpFlags) return;
            done = true;
            then();
        });
    }
    std::vector<EmsCall> ems_calls;
};

TEST_F(StartUpTest, EachFailureWritesItsMessageAndHoldsNoPage) {
    struct Case {
        const char* what;
        std::optional<uint8_t> version;
        uint16_t free_pages;
        bool ems;
        std::function<void(StartUpTest&)> arrange;
        std::string_view message;
    };
    const std::vector<Case> cases = {
        {"no driver", std::nullopt, 64, true, {}, PmdNotResident},
        {"version 46h", 0x46, 64, true, {}, PmdTooOld},
        {"COMSPEC missing", 0x48, 64, true, [](StartUpTest& t) { t.dos().UnsetVariable("COMSPEC"); }, ComspecMissing},
        {"COMSPEC empty", 0x48, 64, true, [](StartUpTest& t) { t.dos().SetVariable("COMSPEC", ""); }, ComspecMissing},
        {"no manager", 0x48, 64, false, {}, NoEmm},
        {"signature missing at 0Ah", 0x48, 64, true,
         [](StartUpTest& t) { t.memory().WriteByte(address_map::EmsHandlerSegment, 0x0A, 'X'); }, NoEmm},
        {"five free pages", 0x48, 5, true, {}, EmsTooSmall},
        // The checks in their order: the first that fails speaks.
        {"no driver, no COMSPEC, no manager", std::nullopt, 64, false,
         [](StartUpTest& t) { t.dos().UnsetVariable("COMSPEC"); }, PmdNotResident},
        {"version 46h and no COMSPEC", 0x46, 64, true, [](StartUpTest& t) { t.dos().UnsetVariable("COMSPEC"); }, PmdTooOld},
        {"no COMSPEC and no manager", 0x48, 64, false, [](StartUpTest& t) { t.dos().UnsetVariable("COMSPEC"); },
         ComspecMissing},
        {"no manager and no pages", 0x48, 0, false, {}, NoEmm},
        {"manager out of handles at once", 0x48, 64, true, [](StartUpTest& t) { t.ems()->set_handle_limit(0); }, EmsRefused},
        {"manager out of handles for the file table", 0x48, 64, true,
         [](StartUpTest& t) { t.ems()->set_handle_limit(1); }, EmsRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgramState();
        BootWith(c.free_pages, c.version, c.ems);
        if (c.arrange) c.arrange(*this);
        EXPECT_EQ(StartUp(), 1);
        const std::string& out = console();
        const std::string banner = Banner(out);
        EXPECT_EQ(out.substr(banner.size()), std::string(c.message) + "\r\n");
        if (ems()) {
            EXPECT_EQ(ems()->open_handles(), 0);
            EXPECT_EQ(ems()->free_pages(), c.free_pages);
        }
    }
}

TEST_F(StartUpTest, BannerHasItsFourLines) {
    BootWith(64, std::nullopt);
    StartUp();
    const std::string banner = Banner(console());
    std::vector<std::string> lines;
    for (size_t at = 0; at < banner.size();) {
        const size_t end = banner.find("\r\n", at);
        lines.push_back(banner.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_NE(lines[1].find("ver2.02"), std::string::npos);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 7), "ver2.02");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(" {12}[^ ].* [0-9]{4}/[0-9]{2}/[0-9]{2}"))) << lines[2];
    EXPECT_EQ(lines[3], "");
    // The host sees the same lines in UTF-8.
    EXPECT_EQ(host_output().substr(0, platform::SjisToUtf8String(banner).size()), platform::SjisToUtf8String(banner));
}

TEST_F(StartUpTest, Version47hAndExactlySixPagesStart) {
    BootWith(6, 0x47);
    SpyOnEms();
    std::string screen_name, table_name;
    uint16_t screen_pages = 0, table_pages = 0;
    QuitAfterIdlePoints(3, [&] {
        screen_name.assign(ems()->name_of(core_state.screen_handle).data(), 8);
        table_name.assign(ems()->name_of(core_state.file_table_handle).data(), 8);
        screen_pages = ems()->pages_of(core_state.screen_handle);
        table_pages = ems()->pages_of(core_state.file_table_handle);
    });
    EXPECT_EQ(StartUp(), 0);
    EXPECT_EQ(screen_name, "KOBRI   ");
    EXPECT_EQ(table_name, "KOBRI_F ");
    EXPECT_EQ(screen_pages, 2);
    EXPECT_EQ(table_pages, 4);
    EXPECT_EQ(core_state.command_interpreter, "C:\\DOSCMD.EXE");

    // Allocation and naming in order, and at shutdown the screen handle freed first.
    std::vector<EmsCall> changes;
    for (const EmsCall& c : ems_calls)
        if ((c.ax >> 8) == 0x43 || (c.ax >> 8) == 0x45 || c.ax == 0x5301) changes.push_back(c);
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_EQ(changes[0].ax, 0x4300);
    EXPECT_EQ(changes[0].bx, 2);
    EXPECT_EQ(changes[1].name, "KOBRI   ");
    EXPECT_EQ(changes[1].dx, core_state.screen_handle);
    EXPECT_EQ(changes[2].ax, 0x4300);
    EXPECT_EQ(changes[2].bx, 4);
    EXPECT_EQ(changes[3].name, "KOBRI_F ");
    EXPECT_EQ(changes[3].dx, core_state.file_table_handle);
    EXPECT_EQ(changes[4].ax, 0x4500);
    EXPECT_EQ(changes[4].dx, core_state.screen_handle);
    EXPECT_EQ(changes[5].ax, 0x4500);
    EXPECT_EQ(changes[5].dx, core_state.file_table_handle);
    EXPECT_EQ(ems()->open_handles(), 0);
    EXPECT_EQ(ems()->free_pages(), 6);
}

TEST_F(StartUpTest, HostQuitEndsThroughShutDown) {
    BootWith(64, 0x48);
    QuitAfterIdlePoints(10);
    EXPECT_EQ(StartUp(), 0);
    const std::string& out = console();
    const std::string banner = Banner(out);
    const std::string setup = "\x1b" "2" "\x1b" "0" "\x1b[>1h" "\x1b[>5h" "\x1b[2J" "\r\n";
    EXPECT_EQ(out.substr(banner.size(), setup.size()), setup);
    const std::string shutdown = "\x1b" "1" "\x1b" "3" "\x1b[>1l" "\x1b[>5l" "\x1b[2J" "\r\n";
    ASSERT_GE(out.size(), shutdown.size());
    EXPECT_EQ(out.substr(out.size() - shutdown.size()), shutdown);
    EXPECT_TRUE(system().console().function_key_row_shown());
    EXPECT_EQ(ems()->open_handles(), 0);
}

TEST_F(StartUpTest, WithoutKobriCfgTheProgramEndsWith1AndHoldsNoPage) {
    BootWith(64, 0x48);
    std::remove(tree_.Path("KOBRI/KOBRI.CFG").c_str());
    SpyOnEms();
    EXPECT_EQ(StartUp(), 1);
    const std::string cannot_open = "KOBRI.CFG\x82\xAA\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\r\n";
    EXPECT_EQ(console().substr(Banner(console()).size()), cannot_open);
    EXPECT_EQ(ems()->open_handles(), 0);
    // The screen handle first, then the file table's.
    std::vector<uint16_t> freed;
    for (const EmsCall& c : ems_calls)
        if ((c.ax >> 8) == 0x45) freed.push_back(c.dx);
    EXPECT_EQ(freed, (std::vector<uint16_t>{core_state.screen_handle, core_state.file_table_handle}));
}

// Started from a directory that no drive reaches: the current directory's KOBRI.CFG and
// KOBRI.ERR (a downloaded archive's) are neither read nor deleted; the program says why
// it stops.
TEST_F(StartUpTest, AProgramDirectoryOnNoDriveStopsWithItsOwnMessage) {
    BootWith(64, 0x48);
    tree_.File("MUSIC/KOBRI.CFG", "EXT:\r\n*.M 5 PMP $C\r\n//\r\n; end\r\n");
    chmod(tree_.Path("MUSIC/KOBRI.CFG").c_str(), 0644);
    tree_.File("MUSIC/KOBRI.ERR", "the user's own");
    ASSERT_EQ(platform::dos::Files().ChangeDirectory("C:\\MUSIC"), platform::dos::DosError::None);
    dos().set_program_dos_path("");
    dos().set_program_host_path("");
    EXPECT_EQ(StartUp(), 1);
    EXPECT_EQ(console().substr(Banner(console()).size()),
              std::string(kobri::NoProgramDirectoryMessage) + "\r\n");
    EXPECT_EQ(ems()->open_handles(), 0);
    EXPECT_EQ(tree_.Read("MUSIC/KOBRI.ERR"), "the user's own");
}

// A host quit while KOBRI.CFG is read ends the program there: nothing has been set up
// on the screen yet, and both handles are given back.
TEST_F(StartUpTest, AHostQuitWhileTheConfigurationIsReadEndsAtOnce) {
    BootWith(64, 0x48);
    std::string many;
    for (int i = 0; i < 500; ++i) many += "x\r\n";
    tree_.File("KOBRI/KOBRI.CFG", many);
    machine().RequestHostQuit();
    EXPECT_EQ(StartUp(), 0);
    EXPECT_EQ(ems()->open_handles(), 0);
    EXPECT_EQ(console().find(kobri::InvalidLineMessage), std::string::npos);
    EXPECT_EQ(console().find("\x1b[2J"), std::string::npos) << "the screen was never set up";
}

TEST_F(StartUpTest, StartUpListsTheDirectoryAndShutDownCleansUp) {
    BootWith(64, 0x48);
    tree_.Dir("MUSIC");
    tree_.File("MUSIC/TUNE.M");
    tree_.File("KOBRI/KOBRI.ERR", "old output");
    ASSERT_EQ(platform::dos::Files().ChangeDirectory("C:\\MUSIC"), platform::dos::DosError::None);
    bool listed = false;
    // Once the scan has listed the tune (the main loop runs), wander off and quit; shutdown
    // comes back.
    machine().AddIdleTask([&] {
        if (listed || machine().HostQuitRequested()) return;
        listed = EntryAt(1, 0).name.view() == "TUNE.M      ";
        if (listed || machine().idle_points() > 5000) {
            platform::dos::Files().ChangeDirectory("C:\\KOBRI");
            machine().RequestHostQuit();
        }
    });
    EXPECT_EQ(StartUp(), 0);
    EXPECT_TRUE(listed);
    EXPECT_FALSE(tree_.Exists("KOBRI/KOBRI.ERR"));
    Text<255> path;
    platform::dos::Files().GetCurrentDirectory(0, path);
    EXPECT_EQ(path.view(), "MUSIC");
}

// The console's host is told when the function-key row comes back: the moment the
// shutdown escapes are written.
struct RowWatch : platform::ConsoleHost {
    std::function<void()> on_row_shown;
    void OnScreenOwner(bool program_owns) override {
        if (!program_owns && on_row_shown) on_row_shown();
    }
};

TEST_F(StartUpTest, ShutDownGivesBackInItsOrder) {
    for (bool zuno : {false, true}) {
        SCOPED_TRACE(zuno ? "zuno resident" : "no zuno");
        ResetProgramState();
        BootWith(64, 0x48, true, zuno);

        // From the host quit on: each step of interest with the number of port accesses
        // made before it.
        std::vector<platform::PortAccess> ports;
        std::vector<std::pair<std::string, size_t>> steps;
        bool recording = false;
        auto step = [&](std::string what) {
            if (!recording) return;
            if (!steps.empty() && steps.back().first == what) return;  // a run of one kind
            steps.emplace_back(std::move(what), ports.size());
        };
        // Each spy in the segment of the routine it stands in front of, where the bytes
        // the program checks (the EMS device name) are.
        auto spy = [&](uint8_t vector, uint16_t at, std::function<void(const RegisterBlock&)> look) {
            const FarPointer original = machine().GetVector(vector);
            const FarPointer here{original.segment, at};
            machine().PlaceRoutine(here, [this, original, look](RegisterBlock& r) {
                look(r);
                machine().CallFar(original, r);
            });
            machine().SetVector(vector, here);
        };
        spy(0x67, 0x0100, [&](const RegisterBlock& r) {
            if (r.ah() == 0x45) step(r.dx == core_state.screen_handle ? "free screen" : "free table");
        });
        spy(0x21, 0x0110, [&](const RegisterBlock& r) {
            if (r.ax == 0x2515) step("mouse vector back");
        });
        spy(0x18, 0x0118, [&](const RegisterBlock& r) {
            if (r.ah() == 0x1A) step("glyphs");
            if (r.ah() == 0x42) step("graphics area");
        });
        RowWatch row;
        row.on_row_shown = [&] { step("console"); };
        system().console().set_host(&row);
        OnceTheMainLoopRuns([&] {
            recording = true;
            machine().ports().SetTrace(&ports);
            machine().RequestHostQuit();
        });
        EXPECT_EQ(StartUp(), 0);
        machine().ports().SetTrace(nullptr);
        system().console().set_host(nullptr);

        std::vector<std::string> order;
        for (const auto& st : steps) order.push_back(st.first);
        std::vector<std::string> expected = {"free screen", "free table", "mouse vector back", "glyphs", "console"};
        if (zuno) expected.insert(expected.begin() + 2, "graphics area");
        EXPECT_EQ(order, expected);
        // The master mask is written last, after the console is back.
        ASSERT_FALSE(steps.empty());
        size_t last_master = ports.size();
        for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].out && ports[i].port == 0x02) last_master = i;
        ASSERT_LT(last_master, ports.size()) << "the master mask was restored";
        EXPECT_GE(last_master, steps.back().second);
        for (size_t i = last_master + 1; i < ports.size(); ++i) EXPECT_FALSE(ports[i].out) << "port " << ports[i].port;
    }
}

TEST_F(StartUpTest, AGoneStartUpDirectoryAndAnUndeletableErrorFileDoNotStopShutDown) {
    BootWith(64, 0x48);
    tree_.Dir("GONE");
    tree_.File("KOBRI/KOBRI.ERR", "old output");
    ASSERT_EQ(platform::dos::Files().ChangeDirectory("C:\\GONE"), platform::dos::DosError::None);
    const uint8_t master_mask_before = machine().ports().In(0x02);
    OnceTheMainLoopRuns([&] {
        platform::dos::Files().ChangeDirectory("C:\\KOBRI");
        ::rmdir(tree_.Path("GONE").c_str());
        ::chmod(tree_.Path("KOBRI/KOBRI.ERR").c_str(), 0444);
        machine().ports().Out(0x02, 0xFF);  // someone masks everything meanwhile
        machine().RequestHostQuit();
    });
    EXPECT_EQ(StartUp(), 0);
    EXPECT_TRUE(tree_.Exists("KOBRI/KOBRI.ERR")) << "the deletion was refused";
    EXPECT_EQ(ems()->open_handles(), 0);
    const std::string shutdown = "\x1b" "1" "\x1b" "3" "\x1b[>1l" "\x1b[>5l" "\x1b[2J" "\r\n";
    const std::string& out = console();
    ASSERT_GE(out.size(), shutdown.size());
    EXPECT_EQ(out.substr(out.size() - shutdown.size()), shutdown);
    EXPECT_NE(machine().ports().In(0x02), 0xFF) << "the master mask was restored";
    EXPECT_EQ(machine().ports().In(0x02), master_mask_before);
    EXPECT_TRUE(system().console().function_key_row_shown());
}

TEST_F(StartUpTest, RefreshClearsChangeFlags) {
    ChangeFlags = RedrawEverything;
    RefreshDisplay();
    EXPECT_EQ(ChangeFlags, 0);
}

}  // namespace
}  // namespace kobri
