// Services of kzr_system against the stand-in systemctl.
#include "system/system_fixture.h"

#include "kzr_system.h"

#include <gmock/gmock.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using ServicesTest = SystemTest;

// A list of name fields as start_service takes it.
std::vector<std::array<char, KZR_SYSTEM_SERVICE_NAME_SIZE>> name_fields(std::initializer_list<const char*> names)
{
    // Each std::array starts zero-filled, and strncpy copies at most SIZE - 1 bytes, so every name
    // keeps a terminating zero and longer names are cut.
    std::vector<std::array<char, KZR_SYSTEM_SERVICE_NAME_SIZE>> fields(names.size());
    size_t index = 0;
    for (const char* name : names)
        std::strncpy(fields[index++].data(), name, KZR_SYSTEM_SERVICE_NAME_SIZE - 1);
    return fields;
}

int start(std::initializer_list<const char*> names)
{
    auto fields = name_fields(names);
    using Field = const char[KZR_SYSTEM_SERVICE_NAME_SIZE];
    // Hands the vector's storage to start_service as its array of fixed-size name fields, with the
    // count as an int.
    return start_service(reinterpret_cast<Field*>(fields.data()), static_cast<int>(fields.size()));
}

TEST_F(ServicesTest, InstallingWritesAnEnabledUnit)
{
    // The display name holds non-ASCII bytes and a '%', and the path holds a space and a '$'.
    EXPECT_EQ(install_services("kzrdemo", "Kestrun \xB7\xFE\xCE\xF1 100%", "/opt/my apps/demo$1"), KZR_SYSTEM_OK);
    // The path is quoted and prefixed with ':', systemd's mark for no variable expansion, so "$1"
    // stays literal. The '%' in Description is doubled, since systemd reads '%' as a specifier.
    EXPECT_EQ(folder.read_file("units/kzrdemo.service"),
              "[Unit]\n"
              "Description=Kestrun 服务 100%%\n"
              "\n"
              "[Service]\n"
              "Type=simple\n"
              "ExecStart=\":/opt/my apps/demo$1\"\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
    // systemd must load the new file before it can enable it, so daemon-reload comes first. The
    // "--" keeps the unit name from being read as an option.
    EXPECT_THAT(changes(), ElementsAre("daemon-reload", "enable -- kzrdemo.service"));
    EXPECT_EQ(unit_value("kzrdemo.service", "enabled"), "enabled");
}

TEST_F(ServicesTest, InstallingRefusesWhatItCannotCreate)
{
    struct Case {
        const char* name;
        const char* display_name;
        const char* path;
        int expected;
    };
    // The path is 5 + 256 + 5 = 266 bytes, and its middle folder name alone is 256 bytes.
    const std::string too_long_name = "/opt/" + std::string(256, 'a') + "/demo";
    // Null or empty arguments fail as parameter errors. Every other case is refused as a create
    // error: a name already taken, one that reads as an option or leaves the units folder, text
    // with a line break, or a path systemd would reject or misread.
    const Case cases[] = {
        {nullptr, "Demo", "/opt/demo", KZR_SYSTEM_PARAM},
        {"demo", nullptr, "/opt/demo", KZR_SYSTEM_PARAM},
        {"demo", "Demo", nullptr, KZR_SYSTEM_PARAM},
        {"", "Demo", "/opt/demo", KZR_SYSTEM_PARAM},
        {"existing", "Demo", "/opt/demo", KZR_SYSTEM_CREATE},
        {"--root=/", "Demo", "/opt/demo", KZR_SYSTEM_CREATE},
        {"../escape", "Demo", "/opt/demo", KZR_SYSTEM_CREATE},
        {"a/b", "Demo", "/opt/demo", KZR_SYSTEM_CREATE},
        {"demo", "two\nlines", "/opt/demo", KZR_SYSTEM_CREATE},
        {"demo", "Demo", "/opt/demo\nExecStartPre=/bin/true", KZR_SYSTEM_CREATE},
        // What systemd would refuse to run, or would read as a prefix of the command.
        {"demo", "Demo", "/opt/a\"b/demo", KZR_SYSTEM_CREATE},
        {"demo", "Demo", "/opt/a\\b/demo", KZR_SYSTEM_CREATE},
        {"demo", "Demo", "/opt/it's/demo", KZR_SYSTEM_CREATE},
        {"demo", "Demo", "-/opt/demo", KZR_SYSTEM_CREATE},
        {"demo", "Demo", "@/opt/demo", KZR_SYSTEM_CREATE},
        {"demo", "Demo", "-demo", KZR_SYSTEM_CREATE},
        {"demo", "Demo", "opt/demo", KZR_SYSTEM_CREATE},
        {"demo", "Demo", "/opt/demo/", KZR_SYSTEM_CREATE},
        {"demo", "Demo", too_long_name.c_str(), KZR_SYSTEM_CREATE},
    };
    add_unit("existing.service");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(none)");
        EXPECT_EQ(install_services(c.name, c.display_name, c.path), c.expected);
        // After every refused case, no systemctl change has been made and the units folder is
        // still empty.
        EXPECT_THAT(changes(), IsEmpty());
        EXPECT_TRUE(fs::is_empty(units()));
    }
}

// systemd itself reads each unit: it finds the program at the very path given.
TEST_F(ServicesTest, SystemdRunsTheProgramAtItsPath)
{
    // These folder names hold characters that systemd gives a meaning to in a command line, such
    // as $, % and ;, or that it would read as a prefix at the start of a path.
    const std::string folders[] = {"my apps", "a$b", "${HOME}", "100%u%%", "-dash", "@at", "a=b;c"};
    int index = 0;
    for (const std::string& name : folders) {
        SCOPED_TRACE(name);
        const std::string program = folder.file("programs/" + name + "/demo");
        fs::create_directories(fs::path(program).parent_path());
        // Copying /bin/true puts an executable file at the path, which verify checks for.
        fs::copy_file("/bin/true", program);
        const std::string unit = "demo" + std::to_string(++index);
        ASSERT_EQ(install_services(unit.c_str(), ("Demo " + name).c_str(), program.c_str()), KZR_SYSTEM_OK);
        // systemd-analyze verify parses the unit and checks that ExecStart's program exists, and
        // --man=no skips the man page checks. Its exit status is 0 only when nothing is wrong.
        const std::string verify = "systemd-analyze verify --man=no '" + units() + unit + ".service' 2>&1";
        EXPECT_EQ(std::system(verify.c_str()), 0) << folder.read_file("units/" + unit + ".service");
    }
}

TEST_F(ServicesTest, AUnitThatCannotBeEnabledIsTakenBackAgain)
{
    fail("enable-demo.service");
    EXPECT_EQ(install_services("demo", "Demo", "/opt/demo"), KZR_SYSTEM_CREATE);
    EXPECT_FALSE(fs::exists(units() + "demo.service"));
    EXPECT_FALSE(unit_known("demo.service"));
}

TEST_F(ServicesTest, EveryCallFailsWithoutAServiceManager)
{
    take_manager_down();
    add_unit("demo.service");
    EXPECT_EQ(install_services("other", "Other", "/opt/other"), KZR_SYSTEM_OPEN_MANAGER);
    EXPECT_EQ(uninstall_services("demo"), KZR_SYSTEM_OPEN_MANAGER);
    EXPECT_EQ(start({"demo"}), KZR_SYSTEM_OPEN_MANAGER);
    EXPECT_FALSE(fs::exists(units() + "other.service"));
}

TEST_F(ServicesTest, UninstallingDisablesAndDeletesOurUnit)
{
    // A name that already ends in .service is used as it is, with no second suffix.
    ASSERT_EQ(install_services("demo.service", "Demo", "/opt/demo"), KZR_SYSTEM_OK);
    EXPECT_EQ(uninstall_services("demo.service"), KZR_SYSTEM_OK);
    EXPECT_FALSE(fs::exists(units() + "demo.service"));
    EXPECT_FALSE(unit_known("demo.service"));
    // The unit is disabled before its file is deleted, and a final daemon-reload makes systemd
    // drop it.
    EXPECT_THAT(changes(), ElementsAre("daemon-reload", "enable -- demo.service", "disable -- demo.service", "daemon-reload"));
}

TEST_F(ServicesTest, UninstallingReportsEachFailure)
{
    EXPECT_EQ(uninstall_services(nullptr), KZR_SYSTEM_PARAM);
    EXPECT_EQ(uninstall_services(""), KZR_SYSTEM_PARAM);
    EXPECT_EQ(uninstall_services("missing"), KZR_SYSTEM_OPEN_SERVICE);
    // An unknown name and one that looks like an option both count as a service that cannot be
    // opened.
    EXPECT_EQ(uninstall_services("-h"), KZR_SYSTEM_OPEN_SERVICE);
    // A unit of the system's own packages is not ours to delete.
    add_unit("packaged.service", {"enabled=enabled"});
    EXPECT_EQ(uninstall_services("packaged"), KZR_SYSTEM_DELETE);
    EXPECT_EQ(unit_value("packaged.service", "enabled"), "enabled");

    ASSERT_EQ(install_services("demo", "Demo", "/opt/demo"), KZR_SYSTEM_OK);
    fail("disable-demo.service");
    // When disable fails, the unit file is kept.
    EXPECT_EQ(uninstall_services("demo"), KZR_SYSTEM_DELETE);
    EXPECT_TRUE(fs::exists(units() + "demo.service"));
}

TEST_F(ServicesTest, StartingTakesTheStepsEachServiceNeeds)
{
    struct Case {
        const char* title;
        std::vector<std::string> unit;  // the stand-in's record; empty: no such unit
        const char* failing;            // the stand-in command that fails, or nullptr
        int expected;
        std::vector<std::string> changes;
        const char* active_after;
        const char* enabled_after;
    };
    // Queries such as show and is-enabled are left out of changes. A unit already running,
    // starting or reloading is left alone, and any other unit is started. A masked unit is first
    // unmasked and enabled. Each failing query or step returns its own code.
    const Case cases[] = {
        {"running: nothing changes", {"active=active", "enabled=masked"}, nullptr, KZR_SYSTEM_OK, {}, "active", "masked"},
        {"starting: nothing changes", {"active=activating"}, nullptr, KZR_SYSTEM_OK, {}, "activating", ""},
        {"reloading counts as running", {"active=reloading"}, nullptr, KZR_SYSTEM_OK, {}, "reloading", ""},
        {"stopped: started as it is", {"active=inactive", "enabled=disabled"}, nullptr, KZR_SYSTEM_OK, {"start -- svc.service"}, "active", "disabled"},
        {"failed before: started again", {"active=failed", "enabled=enabled"}, nullptr, KZR_SYSTEM_OK, {"start -- svc.service"}, "active", "enabled"},
        {"masked: made to start at boot, then started", {"active=inactive", "enabled=masked"}, nullptr, KZR_SYSTEM_OK, {"unmask -- svc.service", "enable -- svc.service", "start -- svc.service"}, "active", "enabled"},
        {"no such unit", {}, nullptr, KZR_SYSTEM_OPEN_SERVICE, {}, "", ""},
        {"state unreadable", {"active=inactive"}, "show-ActiveState-svc.service", KZR_SYSTEM_QUERY_STATUS, {}, "inactive", ""},
        {"start type unreadable", {"active=inactive"}, "is-enabled-svc.service", KZR_SYSTEM_QUERY_CONFIG, {}, "inactive", ""},
        {"cannot be unmasked", {"active=inactive", "enabled=masked"}, "unmask-svc.service", KZR_SYSTEM_CHANGE_CONFIG, {"unmask -- svc.service"}, "inactive", "masked"},
        {"does not start", {"active=inactive", "enabled=enabled"}, "start-svc.service", KZR_SYSTEM_START, {"start -- svc.service"}, "inactive", "enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Wiping the state folder removes the fixture's units-folder file too, so it is written
        // again before each case.
        fs::remove_all(folder.file("bin/state"));
        fs::create_directories(folder.file("bin/state"));
        folder.write_file("bin/state/units-folder", units());
        if (!c.unit.empty())
            add_unit("svc.service", c.unit);
        if (c.failing)
            fail(c.failing);
        EXPECT_EQ(start({"svc"}), c.expected);
        EXPECT_EQ(changes(), c.changes);
        EXPECT_EQ(unit_value("svc.service", "active"), c.active_after);
        EXPECT_EQ(unit_value("svc.service", "enabled"), c.enabled_after);
    }
}

TEST_F(ServicesTest, TheResultIsThatOfTheLastServiceAndEmptyFieldsAreSkipped)
{
    add_unit("one.service", {"active=inactive"});
    add_unit("two.service", {"active=inactive"});
    // The call returns the last service's result. A missing first name does not keep "one" from
    // starting.
    EXPECT_EQ(start({"missing", "one"}), KZR_SYSTEM_OK);
    // A missing last name fails the call, although "two" was started.
    EXPECT_EQ(start({"two", "missing"}), KZR_SYSTEM_OPEN_SERVICE);
    EXPECT_EQ(unit_value("one.service", "active"), "active");
    EXPECT_EQ(unit_value("two.service", "active"), "active");

    add_unit("three.service", {"active=inactive"});
    // Empty fields are skipped, not treated as missing names, so the result is that of "three".
    EXPECT_EQ(start({"", "three", ""}), KZR_SYSTEM_OK);
    EXPECT_EQ(unit_value("three.service", "active"), "active");
}

TEST_F(ServicesTest, StartingWithoutAListFails)
{
    // A null list and a count of 0 both fail as start errors, before any systemctl call.
    EXPECT_EQ(start_service(nullptr, 3), KZR_SYSTEM_START);
    auto fields = name_fields({"svc"});
    using Field = const char[KZR_SYSTEM_SERVICE_NAME_SIZE];
    EXPECT_EQ(start_service(reinterpret_cast<Field*>(fields.data()), 0), KZR_SYSTEM_START);
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(ServicesTest, ANameFillingItsWholeFieldIsReadToTheFieldsEnd)
{
    // The field has no terminating zero once fill sets all SIZE bytes to 'a'. The unit name must
    // hold every one of them.
    std::array<char, KZR_SYSTEM_SERVICE_NAME_SIZE> field;
    field.fill('a');
    const std::string unit = std::string(KZR_SYSTEM_SERVICE_NAME_SIZE, 'a') + ".service";
    add_unit(unit, {"active=inactive"});
    using Field = const char[KZR_SYSTEM_SERVICE_NAME_SIZE];
    EXPECT_EQ(start_service(reinterpret_cast<Field*>(&field), 1), KZR_SYSTEM_OK);
    EXPECT_EQ(unit_value(unit, "active"), "active");
}

}  // namespace
