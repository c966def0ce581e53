#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/real_folder.hpp"
#include "prism/folder_watch.hpp"
#include "prism/instance_files.hpp"
#include "prism/process.hpp"
#include "support/fake_bridges.hpp"
#include "support/stuck_files.hpp"

namespace wyvern::prism {
namespace {

namespace fs = std::filesystem;
using test::FakeMachine;
using test::read_file;
using test::write_file;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Optional;
using testing::StartsWith;

const std::string kBaseProps =
    "-Dwyvernholme.launcherVersion=0.2.3 -Dwyvern.shaderpacks.only=Wyvernholme-Default.zip";

std::optional<platform::FileIdentity> inode(const fs::path& path) {
    auto file = platform::open_for_reading(path);
    return file ? platform::identity_of(file->fd()) : std::nullopt;
}

records::Settings settings_with_memory(std::uint32_t gb) {
    records::Settings s;
    s.memory_gb = gb;
    return s;
}

TEST(PrismCfg, ValueOfAKey) {
    struct Case {
        std::string text;
        std::optional<std::string> value;
    } cases[] = {
        {"[General]\r\nInstanceDir=\"D:\\\\Games\\\\Prism\"\r\n", "D:\\Games\\Prism"},
        {"  InstanceDir=  instances  \n", "instances"},
        {"[UI]\nInstanceDir=\nInstanceDir=later\n", std::nullopt},
        {"instancedir=X\n", std::nullopt},
        {"InstanceDir = spaced\n", std::nullopt},
        {"InstanceDirX=1\nInstanceDir=real", "real"},
        {"InstanceDir=\"\"\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(prism_cfg_value(c.text, "InstanceDir"), c.value) << c.text;
}

TEST(PrismCfg, PathsAreAbsoluteOrBelowTheDataFolder) {
    FakeMachine m;
    auto data = m / "Prism";
    auto cfg = [&](std::string_view text) { write_file(data / "prismlauncher.cfg", text); };
    cfg("InstanceDir=instances\nIconsDir=my\\icons\n");
    EXPECT_THAT(read_prism_cfg_path(data, "InstanceDir"), Optional(data / "instances"));
    EXPECT_THAT(read_prism_cfg_path(data, "IconsDir"), Optional(data / "my" / "icons"));
    cfg("InstanceDir=D:\\\\Games\\\\Prism\n");
    EXPECT_EQ(read_prism_cfg_path(data, "InstanceDir"), std::nullopt);  // a drive that maps nowhere
    auto d = m.add_drive('D');
    EXPECT_THAT(read_prism_cfg_path(data, "InstanceDir"), Optional(d / "Games" / "Prism"));
    cfg("InstanceDir=\xff\xfe\n");
    EXPECT_EQ(read_prism_cfg_path(data, "InstanceDir"), std::nullopt);
    // Read up to the line that answers: bytes that are not UTF-8 before it give none, after it
    // they are never looked at.
    cfg("Name=\xff\nInstanceDir=games\n");
    EXPECT_EQ(read_prism_cfg_path(data, "InstanceDir"), std::nullopt);
    cfg("[General]\r\nInstanceDir=games\r\nName=\xff\n");
    EXPECT_THAT(read_prism_cfg_path(data, "InstanceDir"), Optional(data / "games"));
    // Lines longer than one read, and a last line without a line feed.
    cfg(std::string(200'000, 'x') + "\nIconsDir=" + std::string(100'000, 'i'));
    EXPECT_THAT(read_prism_cfg_path(data, "IconsDir"), Optional(data / std::string(100'000, 'i')));
    EXPECT_EQ(read_prism_cfg_path(data, "InstanceDir"), std::nullopt);
    EXPECT_EQ(read_prism_cfg_path(m / "missing", "InstanceDir"), std::nullopt);
}

TEST(PrismPaths, FollowTheConfiguredInstancesFolder) {
    FakeMachine m;
    PrismInstall prism{m / "prismlauncher.exe", m / "Prism"};
    EXPECT_EQ(prism_instance_dir(prism, "Wyvernholme-SMP"), m / "Prism" / "instances" / "Wyvernholme-SMP");
    write_file(m / "Prism" / "prismlauncher.cfg", "InstanceDir=elsewhere\n");
    EXPECT_EQ(prism_latest_log_path(prism, "N"), m / "Prism" / "elsewhere" / "N" / "minecraft" / "logs" / "latest.log");
    EXPECT_FALSE(prism_instance_exists(prism, "N"));
    fs::create_directories(m / "Prism" / "elsewhere" / "N" / "instance.cfg");
    EXPECT_FALSE(prism_instance_exists(prism, "N"));  // a folder is not the file
    fs::remove(m / "Prism" / "elsewhere" / "N" / "instance.cfg");
    write_file(m / "Prism" / "elsewhere" / "N" / "instance.cfg", "");
    EXPECT_TRUE(prism_instance_exists(prism, "N"));
}

TEST(JvmProperties, Items) {
    struct Case {
        std::optional<fs::path> pack;
        std::optional<std::string> server;
        std::string expected;
    } cases[] = {
        {std::nullopt, std::nullopt, kBaseProps},
        {std::nullopt, "   ", kBaseProps},
        {std::nullopt, "  play.example.net:25565 ", kBaseProps + " -Dwyvernholme.server=play.example.net:25565"},
        {fs::path("C:\\Games\\pack.zip"), std::nullopt, kBaseProps + " -Dwyvernholme.packZip=C:/Games/pack.zip"},
        {fs::path("C:\\Users\\Player One\\pack.zip"), "h:1",
         kBaseProps + " -Dwyvernholme.server=h:1 \"-Dwyvernholme.packZip=C:/Users/Player One/pack.zip\""},
        // Prism Launcher takes an apostrophe for a quote too.
        {fs::path("/home/o'neil/pack.zip"), std::nullopt,
         kBaseProps + " \"-Dwyvernholme.packZip=/home/o'neil/pack.zip\""},
        {platform::path_from_utf8("/p/M\xC3\xBAsica_\xE3\x83\xAF.zip"), std::nullopt,
         kBaseProps + " -Dwyvernholme.packZip=/p/M\xC3\xBAsica_\xE3\x83\xAF.zip"},
#ifndef _WIN32
        // Only a POSIX path can hold bytes that are not UTF-8.
        {fs::path("/p/\xff.zip"), std::nullopt, kBaseProps + " -Dwyvernholme.packZip=/p/\xEF\xBF\xBD.zip"},
#endif
    };
    for (const auto& c : cases) EXPECT_EQ(build_jvm_properties(c.pack, c.server), c.expected) << c.expected;
}

TEST(JvmProperties, IniValueQuotesOnlyWhenNeeded) {
    EXPECT_EQ(jvm_args_ini_value("-Da=b -Dc=d"), "-Da=b -Dc=d");
    EXPECT_EQ(jvm_args_ini_value("-Da=x \"-Db=C:/P One/p.zip\""), "\"-Da=x \\\"-Db=C:/P One/p.zip\\\"\"");
    EXPECT_EQ(jvm_args_ini_value("-Da=C:\\x;y,z"), "\"-Da=C:\\\\x;y,z\"");
}

TEST(InstanceCfg, MemoryKeys) {
    struct Case {
        std::uint32_t gb;
        std::string min, max;
    } cases[] = {{2, "1024", "2048"}, {3, "1024", "3072"}, {4, "2048", "4096"}, {16, "2048", "16384"}, {0, "1024", "0"}};
    for (const auto& c : cases) {
        auto keys = instance_cfg_keys("Wyvernholme SMP", c.gb, kBaseProps);
        EXPECT_EQ(keys["MinMemAlloc"], c.min) << c.gb;
        EXPECT_EQ(keys["MaxMemAlloc"], c.max) << c.gb;
    }
}

TEST(InstanceCfg, Merge) {
    auto keys = instance_cfg_keys("Wyvernholme SMP", 6, "-Dx=1");
    struct Case {
        const char* name;
        std::string existing;
        std::string expected;
    } cases[] = {
        {"values in place, missing keys before the next section, bare line feeds",
         "[General]\r\nMaxMemAlloc=4096\r\nJavaPath=C:/Java/bin/javaw.exe\r\n[UI]\r\nname = Old\r\n",
         "[General]\nMaxMemAlloc=6144\nJavaPath=C:/Java/bin/javaw.exe\nConfigVersion=1.3\nInstanceType=OneSix\n"
         "JvmArgs=-Dx=1\nMinMemAlloc=2048\nOverrideJavaArgs=true\nOverrideMemory=true\nname=Wyvernholme SMP\n"
         "[UI]\nname = Old\n"},
        {"no General section: all keys at the end",
         "; comment\n[Other]\na=b",
         "; comment\n[Other]\na=b\n[General]\nConfigVersion=1.3\nInstanceType=OneSix\nJvmArgs=-Dx=1\n"
         "MaxMemAlloc=6144\nMinMemAlloc=2048\nOverrideJavaArgs=true\nOverrideMemory=true\nname=Wyvernholme SMP\n"},
        {"default icon in any case is replaced by ours, the odd line stays",
         "[general]\n  IconKey=Default  \nname = Old\n",
         "[general]\n  IconKey=Default  \nname=Wyvernholme SMP\nConfigVersion=1.3\nInstanceType=OneSix\n"
         "JvmArgs=-Dx=1\nMaxMemAlloc=6144\nMinMemAlloc=2048\nOverrideJavaArgs=true\nOverrideMemory=true\n"
         "iconKey=wyvernholme\n"},
        {"a chosen icon stays and no AutomaticJava is added",
         "[General]\niconKey=myicon\nConfigVersion=1.3\nInstanceType=OneSix\nJvmArgs=-Dx=1\nMaxMemAlloc=1\n"
         "MinMemAlloc=1\nOverrideJavaArgs=true\nOverrideMemory=true\nname=x\n\n",
         "[General]\niconKey=myicon\nConfigVersion=1.3\nInstanceType=OneSix\nJvmArgs=-Dx=1\nMaxMemAlloc=6144\n"
         "MinMemAlloc=2048\nOverrideJavaArgs=true\nOverrideMemory=true\nname=Wyvernholme SMP\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_instance_cfg(c.existing, keys), c.expected) << c.name;
}

TEST(MmcPack, KeptOnlyWhenBothVersionsMatch) {
    const std::string with_extra =
        R"({"components":[{"uid":"net.minecraft","version":"26.3"},{"uid":"org.user.extra"},)"
        R"({"uid":"net.fabricmc.fabric-loader","version":"0.20.0"}],"formatVersion":1})";
    EXPECT_TRUE(mmc_pack_matches(with_extra, "26.3", "0.20.0"));
    EXPECT_FALSE(mmc_pack_matches(with_extra, "26.3", "0.21.0"));
    EXPECT_FALSE(mmc_pack_matches(with_extra, "26.4", "0.20.0"));
    EXPECT_FALSE(mmc_pack_matches(R"({"components":[]})", "26.3", "0.20.0"));
    EXPECT_FALSE(mmc_pack_matches(R"({"components":[{"uid":"net.minecraft","version":26.3}]})", "26.3", "0.20.0"));
    EXPECT_FALSE(mmc_pack_matches("{broken", "26.3", "0.20.0"));
    EXPECT_FALSE(mmc_pack_matches("[1]", "26.3", "0.20.0"));
}

class PrismInstanceWrite : public testing::Test {
protected:
    FakeMachine m;
    fs::path instances = m / "Prism" / "instances";
    fs::path instance = instances / "Wyvernholme-SMP";

    Result<> write(std::string_view loader = "0.20.0", std::uint32_t memory_gb = 6) {
        return write_prism_instance(instance, "Wyvernholme SMP", "26.3", loader, settings_with_memory(memory_gb),
                                    std::nullopt, std::string("127.0.0.1:25565"));
    }
};

TEST_F(PrismInstanceWrite, FirstPreparationWritesEverythingAndPokesTheInstancesFolder) {
    fs::create_directories(instances);
    test_watch::CreatedNames created(instances);
    ASSERT_TRUE(created.watching());

    ASSERT_TRUE(write());

    EXPECT_EQ(read_file(instance / "instance.cfg"),
              "[General]\nAutomaticJava=true\nConfigVersion=1.3\nInstanceType=OneSix\n"
              "JvmArgs=" + kBaseProps + " -Dwyvernholme.server=127.0.0.1:25565\n"
              "MaxMemAlloc=6144\nMinMemAlloc=2048\nOverrideJavaArgs=true\nOverrideMemory=true\n"
              "iconKey=wyvernholme\nname=Wyvernholme SMP\n");
    EXPECT_EQ(read_file(instance / "mmc-pack.json"), R"({
  "components": [
    {
      "cachedName": "Minecraft",
      "important": true,
      "uid": "net.minecraft",
      "version": "26.3"
    },
    {
      "cachedName": "Intermediary Mappings",
      "dependencyOnly": true,
      "uid": "net.fabricmc.intermediary",
      "version": "26.3"
    },
    {
      "cachedName": "Fabric Loader",
      "uid": "net.fabricmc.fabric-loader",
      "version": "0.20.0"
    }
  ],
  "formatVersion": 1
})");
    EXPECT_TRUE(fs::is_directory(instance / "minecraft"));
    auto names = created.take();
    // GoogleTest's own regular expressions (Windows) know no classes or counts: the name by hand.
    EXPECT_THAT(names, testing::Contains(testing::Truly([](const std::string& name) {
                    constexpr std::string_view prefix = ".wyvernholme-rescan-";
                    return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
                           std::all_of(name.begin() + prefix.size(), name.end(),
                                       [](unsigned char c) { return std::isalnum(c) != 0; });
                })));
    EXPECT_EQ(std::distance(fs::directory_iterator(instances), fs::directory_iterator()), 1);  // marker gone
    EXPECT_THAT(test::leftover_temp_files(m.root()), IsEmpty());

    // A later preparation merges, keeps the matching component list and does not poke again.
    auto pack_inode = inode(instance / "mmc-pack.json");
    ASSERT_TRUE(write("0.20.0", 8));
    EXPECT_EQ(inode(instance / "mmc-pack.json"), pack_inode);
    EXPECT_THAT(read_file(instance / "instance.cfg"), testing::HasSubstr("MaxMemAlloc=8192\n"));
    EXPECT_THAT(created.take(), testing::Each(testing::Not(StartsWith(".wyvernholme-rescan-"))));
}

TEST_F(PrismInstanceWrite, ComponentListKeptByteForByteUntilAVersionChanges) {
    const std::string mine =
        "{\"components\": [{\"uid\": \"net.minecraft\", \"version\": \"26.3\"}, {\"uid\": \"org.user.extra\"},\n"
        " {\"uid\": \"net.fabricmc.fabric-loader\", \"version\": \"0.20.0\"}], \"formatVersion\": 1}";
    write_file(instance / "mmc-pack.json", mine);
    ASSERT_TRUE(write());
    EXPECT_EQ(read_file(instance / "mmc-pack.json"), mine);

    ASSERT_TRUE(write("0.21.0"));
    auto rewritten = nlohmann::ordered_json::parse(read_file(instance / "mmc-pack.json"));
    EXPECT_EQ(rewritten, build_mmc_pack("26.3", "0.21.0"));

    write_file(instance / "mmc-pack.json", "\xff not json");
    ASSERT_TRUE(write("0.21.0"));
    EXPECT_EQ(nlohmann::ordered_json::parse(read_file(instance / "mmc-pack.json")), build_mmc_pack("26.3", "0.21.0"));
}

TEST_F(PrismInstanceWrite, UnreadableInstanceCfgIsAnErrorAndStays) {
    write_file(instance / "instance.cfg", "[General]\nname=\xff\n");
    auto result = write();
    ASSERT_FALSE(result);
    EXPECT_EQ(read_file(instance / "instance.cfg"), "[General]\nname=\xff\n");
    EXPECT_THAT(test::leftover_temp_files(m.root()), IsEmpty());
}

TEST_F(PrismInstanceWrite, ComponentListThatCannotBeReplacedLeavesInstanceCfgAlone) {
    fs::create_directories(instance / "mmc-pack.json" / "in the way");
    test_watch::CreatedNames created(instances);
    ASSERT_FALSE(write());
    EXPECT_FALSE(fs::exists(instance / "instance.cfg"));
    EXPECT_THAT(created.take(), testing::Each(testing::Not(StartsWith(".wyvernholme-rescan-"))));
    EXPECT_THAT(test::leftover_temp_files(m.root()), IsEmpty());
}

TEST_F(PrismInstanceWrite, GameFolderInTheWayWritesNothing) {
    write_file(instance / "minecraft", "a file");
    ASSERT_FALSE(write());
    EXPECT_FALSE(fs::exists(instance / "mmc-pack.json"));
    EXPECT_FALSE(fs::exists(instance / "instance.cfg"));
}

TEST(PrismIcon, WrittenOnceIntoTheConfiguredFolderAndRepairedWhenChanged) {
    FakeMachine m;
    PrismInstall prism{m / "prismlauncher.exe", m / "Prism"};
    write_file(m / "Prism" / "prismlauncher.cfg", "IconsDir=pics\n");
    ASSERT_TRUE(install_prism_icon(prism));
    auto icon = m / "Prism" / "pics" / "wyvernholme.png";
    auto picture = prism_icon_png();
    const std::string bytes(reinterpret_cast<const char*>(picture.data()), picture.size());
    ASSERT_EQ(read_file(icon), bytes);
    EXPECT_THAT(bytes, StartsWith("\x89PNG\r\n\x1a\n"));

    auto first = inode(icon);
    ASSERT_TRUE(install_prism_icon(prism));
    EXPECT_EQ(inode(icon), first);

    std::string changed = bytes;
    changed[changed.size() / 2] ^= 1;
    write_file(icon, changed);
    ASSERT_TRUE(install_prism_icon(prism));
    EXPECT_EQ(read_file(icon), bytes);

    write_file(m / "Blocked" / "prismlauncher.cfg", "IconsDir=file\n");
    write_file(m / "Blocked" / "file", "x");
    EXPECT_FALSE(install_prism_icon(PrismInstall{prism.exe, m / "Blocked"}));
}

// Prism Launcher's files swapped for a named pipe nobody writes to, or a link to an endless
// device, read as unreadable files at once: they neither hang the reader nor fill the memory.
TEST(PrismOutsideFiles, APipeOrAnEndlessDeviceIsUnreadable) {
    using namespace std::chrono_literals;
    FakeMachine m;
    PrismInstall prism{m / "prismlauncher.exe", m / "Prism"};
    const fs::path instance = m / "Prism" / "instances" / "Wyvernholme-SMP";
    const std::string icon(reinterpret_cast<const char*>(prism_icon_png().data()), prism_icon_png().size());
    struct Case {
        fs::path file;
        std::function<bool()> unreadable;
    } cases[] = {
        {m / "Prism" / "prismlauncher.cfg", [&] { return read_prism_cfg_path(prism.data_dir, "InstanceDir") == std::nullopt; }},
        {m / "Prism" / "accounts.json", [&] { return !has_prism_account(prism); }},
        // Replaced, as an unreadable component list or icon is.
        {instance / "mmc-pack.json",
         [&] {
             return write_prism_instance(instance, "Wyvernholme SMP", "26.3", "0.20.0", settings_with_memory(6),
                                         std::nullopt, std::nullopt) &&
                    mmc_pack_matches(read_file(instance / "mmc-pack.json"), "26.3", "0.20.0");
         }},
        {m / "Prism" / "icons" / "wyvernholme.png",
         [&] { return install_prism_icon(prism) && read_file(m / "Prism" / "icons" / "wyvernholme.png") == icon; }},
        {instance / "instance.cfg", [&] { return !holds_our_prism_instance(instance, "Wyvernholme SMP"); }},
    };
    for (bool pipe : {true, false}) {
        for (const auto& c : cases) {
            fs::remove_all(m / "Prism");
            pipe ? test::make_fifo(c.file) : test::link_to_dev_zero(c.file);
            auto unreadable = test::within(5s, c.unreadable, c.file);
            ASSERT_TRUE(unreadable) << c.file << (pipe ? " as a pipe" : " as /dev/zero") << ": the read did not end";
            EXPECT_TRUE(*unreadable) << c.file << (pipe ? " as a pipe" : " as /dev/zero");
        }
    }
}

}  // namespace
}  // namespace wyvern::prism
