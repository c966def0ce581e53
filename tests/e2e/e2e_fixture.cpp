#include "e2e/e2e_fixture.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <QImage>

#include <nlohmann/json.hpp>

#include "support/https_server.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "support/write_guard.hpp"

namespace wyvern::e2e {
namespace fs = std::filesystem;

namespace {

FrameDump parse_frame(const std::string& text) {
    const auto json = nlohmann::json::parse(text);
    FrameDump dump;
    dump.pid = json.at("pid").get<pid_t>();
    dump.sequence = json.at("sequence").get<std::uint64_t>();
    dump.window = json.at("window").get<unsigned long>();
    dump.width = json.at("width").get<int>();
    dump.height = json.at("height").get<int>();
    for (const auto& key : json.at("hovered")) dump.hovered.insert(key.get<std::string>());
    for (const auto& e : json.at("elements")) {
        Box box{e.at("id").get<std::string>(), e.at("x").get<float>(),   e.at("y").get<float>(),
                e.at("w").get<float>(),          e.at("h").get<float>(),   e.at("click").get<bool>(),
                e.at("scroll").get<float>(),     {}};
        for (const auto& t : e.at("texts")) box.texts.push_back(t.get<std::string>());
        dump.elements.push_back(std::move(box));
    }
    for (const auto& f : json.at("faults")) dump.faults.push_back(f.get<std::string>());
    return dump;
}

}  // namespace

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const Box* FrameDump::find(std::string_view id) const {
    for (const auto& e : elements)
        if (e.id == id && e.visible()) return &e;
    return nullptr;
}

bool FrameDump::has(std::string_view id) const {
    return std::any_of(elements.begin(), elements.end(), [&](const Box& e) { return e.id == id; });
}

std::string FrameDump::text(std::string_view id) const {
    const Box* box = find(id);
    if (!box) return {};
    std::string out;
    for (const auto& t : box->texts) out += (out.empty() ? "" : " | ") + t;
    return out;
}

std::string FrameDump::status_line() const {
    const Box* strip = find("strip-bridge-box");
    if (!strip || strip->texts.size() < 2) return {};
    return strip->texts[1];
}

std::string FrameDump::summary() const {
    std::ostringstream out;
    out << "frame " << sequence << " of pid " << pid << " (" << width << "x" << height << ")\n";
    for (const auto& e : elements) {
        out << "  " << e.id << (e.click ? " [click]" : "") << (e.visible() ? "" : " (hidden)") << " at " << e.x << ","
            << e.y << " " << e.w << "x" << e.h;
        if (!e.texts.empty()) out << ": " << e.texts.front() << (e.texts.size() > 1 ? " …" : "");
        out << "\n";
    }
    out << "  status line: " << status_line() << "\n";
    out << "  hovered:";
    for (const auto& key : hovered) out << " " << key;
    out << "\n";
    return out.str();
}

test::ProcessTree& process_tree() {
    static test::ProcessTree instance;
    return instance;
}

test::Xvfb& xserver() {
    static test::TempDir logs;
    // The X server serves every test of the process; its log goes with the process.
    static const bool kept = (test::keep_until_exit(logs.path()), true);
    static test::Xvfb instance(process_tree(), logs / "xvfb.log");
    (void)kept;
    return instance;
}

XClient& x() {
    static XClient instance(xserver().display());
    return instance;
}

namespace {

test::SandboxOptions sandbox_options(const fs::path& build) {
    test::HttpsServer::use_ca(WYVERN_SANDBOX_CA_FILE, WYVERN_SANDBOX_CA_KEY);
    test::SandboxOptions options;
    options.release_build = build;
    return options;
}

std::string required_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

}  // namespace

WineRun WineRun::from_environment() {
    return {required_variable("WYVERN_E2E_WINE"), required_variable("WYVERN_E2E_WINDOWS_BUILD"),
            required_variable("WINEPREFIX")};
}

EndToEnd::EndToEnd() : sandbox(sandbox_options(WYVERN_SANDBOX_BUILD)) {
    sandbox.install_launcher(WYVERN_SANDBOX_BUILD);
    launcher_path_ = sandbox.launcher_path();
    x();
}

EndToEnd::EndToEnd(WineRun wine) : sandbox(sandbox_options(wine.sandbox_build())), wine_(std::move(wine)) {
    // Installed per user, as players install it: in the profile, whose name is not ASCII.
    launcher_path_ = sandbox.machine().localappdata() / "Programs" / "Wyvernholme" / "wyvernholme-launcher.exe";
    fs::create_directories(launcher_path_.parent_path());
    fs::copy_file(wine_->sandbox_build(), launcher_path_, fs::copy_options::overwrite_existing);
    // The outside launchers, where the sandbox put its fakes: each logs its runs beside itself.
    for (const test::FakeExe* fake : {&sandbox.prism(), &sandbox.official(), &sandbox.curseforge()})
        fs::copy_file(wine_->standin("wyvern-fake-launcher"), fake->path(), fs::copy_options::overwrite_existing);
    // Wine sets APPDATA, LOCALAPPDATA and ProgramFiles from its own folders whatever the
    // environment says: the sandbox machine's folders take their places for the test. The
    // profile folder is named after the user (see environment()).
    const fs::path drive_c = wine_->prefix / "drive_c";
    stand_in_for_wine(drive_c / "users" / kWineUser, sandbox.machine().userprofile());
    stand_in_for_wine(drive_c / "Program Files" / "Minecraft Launcher",
                      sandbox.machine().program_files() / "Minecraft Launcher");
    x();
}

EndToEnd::~EndToEnd() {
    // Whatever the test left running ends here; the X server stays for the next test.
    tree().end_all({xserver().pid()});
    for (const fs::path& link : wine_links_) {
        std::error_code ec;
        fs::remove(link, ec);
        fs::path aside = link;
        aside += ".aside";
        if (fs::is_directory(aside)) fs::rename(aside, link, ec);
    }
}

// Wine's own folder is moved aside while a link to ours stands in its place.
void EndToEnd::stand_in_for_wine(const fs::path& wine_folder, const fs::path& ours) {
    fs::path aside = wine_folder;
    aside += ".aside";
    if (fs::is_directory(fs::symlink_status(wine_folder))) fs::rename(wine_folder, aside);
    fs::remove(wine_folder);
    fs::create_directories(ours);
    fs::create_directory_symlink(ours, wine_folder);
    wine_links_.push_back(wine_folder);
}

void EndToEnd::TearDown() {
    // The launchers of a sanitizer build check themselves; what they find goes to their output.
    for (const auto& output : outputs_) {
        const std::string text = slurp(output);
        EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << output.filename() << ":\n" << text;
    }
}

std::vector<std::string> EndToEnd::environment() const {
    std::map<std::string, std::string> extra{{"DISPLAY", xserver().display()}, {"QT_QPA_PLATFORM", "xcb"}};
    if (wine_) {
        extra["WINEPREFIX"] = wine_->prefix.string();
        extra["WINEDEBUG"] = "-all";
        extra["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
        // Wine names the user, and so the profile folder, after $USER when its server starts.
        extra["USER"] = kWineUser;
    }
    return sandbox.environment(extra);
}

pid_t EndToEnd::start() {
    // Under Wine the frame file names the Windows process, not ours: the launcher's frames are
    // the ones written after its start.
    if (wine_) fs::remove(sandbox.data_dir() / "sandbox-frame.json");
    pid_ = start_another(sandbox.home() / ("launcher-" + std::to_string(started_) + ".log"));
    return pid_;
}

FrameDump EndToEnd::start_first_time() {
    EXPECT_FALSE(fs::exists(sandbox.data_dir()));
    start();
    const FrameDump frame = wait_for(
        [&](const FrameDump& f) {
            return f.text("inst-smp").find(kPackSubtitle) != std::string::npos &&
                   f.text("server-ping").starts_with("Online · 3/20 (") &&
                   f.text("play-cta").starts_with("ACTUALIZAR Y JUGAR") && f.status_line() == idle_status();
        },
        "the pack, the server online and the launcher up to date");
    EXPECT_NE(frame.text("top-sync-pack").find("Actualizar mods"), std::string::npos) << frame.summary();
    EXPECT_FALSE(frame.shows("top-apply-launcher-update"));
    // The signed manifest is cached exactly as served; nothing is installed yet.
    EXPECT_EQ(slurp(sandbox.data_dir() / "pack.json"), sandbox.pack().signed_bytes());
    EXPECT_FALSE(fs::exists(sandbox.data_dir() / "installed-pack"));
    EXPECT_FALSE(fs::exists(sandbox.prism_instance_dir()));
    EXPECT_TRUE(sandbox.prism().runs().empty());
    return frame;
}

FrameDump EndToEnd::wait_for_pack() {
    return wait_for([](const FrameDump& f) { return f.text("inst-smp").find(kPackSubtitle) != std::string::npos; },
                    "the fetched pack in the sidebar");
}

FrameDump EndToEnd::wait_for_up_to_date() {
    const FrameDump frame = wait_for(
        [](const FrameDump& f) {
            const std::string label = f.text("play-cta");
            return !label.empty() && label != "VERIFICANDO…" &&
                   label.find("ACTUALIZAR LAUNCHER") == std::string::npos;
        },
        "the update check of the new build");
    EXPECT_FALSE(frame.shows("top-apply-launcher-update"));
    return frame;
}

void EndToEnd::expect_pack_in(const fs::path& game_dir) {
    for (const auto& mod : sandbox.pack().manifest["mods"]) {
        const std::string name = mod["name"];
        const bool wanted = !mod.contains("optional") || mod["optional"]["default"].get<bool>();
        if (wanted)
            EXPECT_TRUE(slurp(game_dir / "mods" / name) == sandbox.pack_file(name)) << name;
        else
            EXPECT_FALSE(fs::exists(game_dir / "mods" / name)) << name;
    }
    EXPECT_TRUE(slurp(game_dir / "wyvernholme-pack" / "server-pack.zip") == sandbox.pack_file("Resource Pack"));
    for (const auto& file : sandbox.pack().manifest["files"]) {
        const std::string path = file["path"];
        EXPECT_TRUE(slurp(game_dir / path) == sandbox.pack_file(path)) << path;
    }
    const std::string state = slurp(game_dir / "wyvernholme-pack" / "client-state.json");
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(nlohmann::json::parse(state)["pack_revision"], 1);
}

void EndToEnd::play_with_the_official_launcher_then_curseforge(const std::string& game_dir) {
    using Runs = std::vector<std::vector<std::string>>;
    click("tab-settings");
    click("bridge-Official");
    wait_for_status("Puente activo cambiado a Minecraft Launcher");
    click("play-cta");
    wait_for_status("Wyvernholme SMP listo en Minecraft Launcher · pulsa Jugar allí");
    expect_pack_in(sandbox.official_game_dir());
    const auto profiles =
        nlohmann::json::parse(slurp(sandbox.minecraft_dir() / "launcher_profiles.json"))["profiles"];
    bool found = false;
    for (const auto& [key, profile] : profiles.items())
        if (profile.value("gameDir", "") == game_dir) found = true;
    EXPECT_TRUE(found) << profiles.dump(2);
    const std::string version = "fabric-loader-0.20.2-26.3.1";
    EXPECT_TRUE(fs::is_regular_file(sandbox.minecraft_dir() / "versions" / version / (version + ".json")));
    EXPECT_EQ(sandbox.official().wait_for_runs(), Runs{{}});

    click("bridge-CurseForge");
    wait_for_status("Puente activo cambiado a CurseForge");
    click("play-cta");
    wait_for_status("Wyvernholme SMP listo en CurseForge · pulsa Jugar allí");
    expect_pack_in(sandbox.curseforge_game_dir());
    EXPECT_TRUE(fs::is_regular_file(sandbox.curseforge_instance_dir() / "minecraftinstance.json"));
    const std::string list =
        slurp(sandbox.machine().appdata() / "CurseForge" / "agent" / "GameInstances" / "MinecraftGameInstance.json");
    EXPECT_NE(list.find(test::Sandbox::kInstance), std::string::npos) << list;
    EXPECT_EQ(sandbox.curseforge().wait_for_runs(), Runs{{}});
    EXPECT_TRUE(sandbox.prism().runs().empty());
}

std::string EndToEnd::windows_path(const fs::path& path) const {
    const fs::path inside = path.lexically_relative(sandbox.machine().userprofile());
    std::string out = !inside.empty() && *inside.begin() != ".."
                          ? "C:/users/" + std::string(kWineUser) + "/" + inside.string()
                          : "Z:" + path.string();
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

int EndToEnd::install_then_uninstall() {
    wait_for_pack();
    click("top-sync-pack");
    wait_for_status("Instancia actualizada en Prism Launcher (rev. 1)");
    EXPECT_TRUE(fs::is_regular_file(sandbox.prism_instance_dir() / "instance.cfg"));
    click("tab-settings");
    reveal("uninstall-request", "settings-scroll");
    click("uninstall-request");
    reveal("uninstall-confirm", "settings-scroll");
    click("uninstall-confirm");
    return wait_for_exit(launcher());
}

pid_t EndToEnd::start_another(const fs::path& output_file) {
    ++started_;
    outputs_.push_back(output_file);
    if (!wine_) return tree().spawn(launcher_path_, {}, environment(), output_file);
    // By its Windows path, so the program sees itself in the profile as a player's copy is.
    return tree().spawn(wine_->wine, {windows_path(launcher_path_)}, environment(), output_file);
}

std::optional<FrameDump> EndToEnd::read_frame() const {
    const std::string text = slurp(sandbox.data_dir() / "sandbox-frame.json");
    if (text.empty()) return std::nullopt;
    try {
        return parse_frame(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void EndToEnd::give_up(const std::string& what, const std::optional<FrameDump>& last) {
    std::string message = "gave up waiting for " + what + "\n";
    if (auto code = tree().exit_code(pid_))
        message += "the launcher ended with exit code " + std::to_string(*code) + "\n";
    message += last ? last->summary() : std::string("no frame\n");
    ADD_FAILURE() << message;
    throw std::runtime_error("gave up waiting for " + what);
}

FrameDump EndToEnd::wait_for(const std::function<bool(const FrameDump&)>& ok, const std::string& what,
                             std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::optional<FrameDump> last;
    for (;;) {
        if (auto frame = read_frame(); frame && (wine_ || frame->pid == pid_)) {
            if (ok(*frame)) return *frame;
            last = std::move(frame);
        }
        if (tree().exit_code(pid_) || std::chrono::steady_clock::now() > deadline) give_up(what, last);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

FrameDump EndToEnd::wait_for_status(const std::string& status_line) {
    return wait_for([&](const FrameDump& f) { return f.status_line() == status_line; },
                    "the status line \"" + status_line + "\"");
}

FrameDump EndToEnd::click(std::string_view id) {
    const std::string name(id);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        FrameDump frame = wait_for([&](const FrameDump& f) { return f.find(name) && f.find(name)->click; },
                                   "a clickable \"" + name + "\"");
        const Box box = *frame.find(name);
        const int px = static_cast<int>(std::floor(box.x + box.w / 2));
        const int py = static_cast<int>(std::floor(box.y + box.h / 2));
        x().move_pointer(frame.window, px, py);
        // The click goes in once the window itself has seen the pointer over the element, in a
        // frame where the element still lies under that point. When the page moves under the
        // pointer first (a banner comes in), the window sees it over something else: aim again.
        bool moved = false;
        frame = wait_for(
            [&](const FrameDump& f) {
                const Box* b = f.find(name);
                const bool under =
                    b && b->click && px >= b->x && px < b->x + b->w && py >= b->y && py < b->y + b->h;
                moved = !under;
                return moved || f.hovered.contains(name);
            },
            "the pointer over \"" + name + "\"");
        if (!moved) {
            x().press_and_release();
            return frame;
        }
        if (std::chrono::steady_clock::now() > deadline) give_up("\"" + name + "\" to stay put", frame);
    }
}

// One notch of the wheel over `container`; waits for the frame that shows the container
// scrolled further. False when it did not move (it is at its end).
bool EndToEnd::wheel_over(std::string_view container, bool down) {
    const std::string name(container);
    const FrameDump frame = wait_for([&](const FrameDump& f) { return f.shows(name); }, "\"" + name + "\"");
    const Box area = *frame.find(name);
    x().move_pointer(frame.window, static_cast<int>(area.x + area.w / 2), static_cast<int>(area.y + area.h / 2));
    x().wheel(down);
    // The end of the range gives no new frame, so this wait is bounded by a short patience.
    return eventually(
        [&] {
            auto next = read_frame();
            const Box* moved = next ? next->find(name) : nullptr;
            return moved && (down ? moved->scroll > area.scroll : moved->scroll < area.scroll);
        },
        std::chrono::seconds(2));
}

FrameDump EndToEnd::reveal(std::string_view id, std::string_view container) {
    const std::string name(id), box_name(container);
    for (;;) {
        FrameDump frame = wait_for([&](const FrameDump& f) { return f.shows(box_name); }, "\"" + box_name + "\"");
        const Box* target = frame.find(name);
        const Box* area = frame.find(box_name);
        if (target && target->y + target->h <= area->y + area->h) return frame;
        if (!wheel_over(box_name, true)) give_up("\"" + name + "\" in view", frame);
    }
}

FrameDump EndToEnd::scroll_to_top(std::string_view container) {
    const std::string name(container);
    for (;;) {
        FrameDump frame = wait_for([&](const FrameDump& f) { return f.shows(name); }, "\"" + name + "\"");
        if (frame.find(name)->scroll <= 0) return frame;
        if (!wheel_over(name, false)) give_up("\"" + name + "\" at its top", frame);
    }
}

FrameDump EndToEnd::resize(int width, int height) {
    const FrameDump frame = wait_for([](const FrameDump&) { return true; }, "a frame");
    x().resize(frame.window, width, height);
    return wait_for([&](const FrameDump& f) { return f.width == width && f.height == height; },
                    "a frame of " + std::to_string(width) + "x" + std::to_string(height));
}

int EndToEnd::screenshot_every_page(const std::vector<std::pair<int, int>>& sizes) {
    test::TempDir temp;
    const char* wanted = std::getenv("WYVERN_SCREENSHOT_DIR");
    const fs::path out = wanted && *wanted ? fs::path(wanted) : temp.path();
    fs::create_directories(out);
    struct Page {
        const char* name;
        const char* tab;
        std::function<bool(const FrameDump&)> shown;
    };
    const std::vector<Page> pages = {
        {"play", "tab-play", [](const FrameDump& f) { return f.has("feed-news"); }},
        {"installation", "tab-install", [](const FrameDump& f) { return f.has("inst-repair"); }},
        {"patch-notes", "tab-news",
         [](const FrameDump& f) {
             return !f.has("feed-news") && !f.has("inst-repair") && !f.has("settings-scroll") &&
                    f.text("launcher").find("Apertura de la temporada") != std::string::npos;
         }},
        {"settings", "tab-settings", [](const FrameDump& f) { return f.shows("settings-scroll"); }},
    };
    int taken = 0;
    for (const char* language : {"es", "en"}) {
        if (std::string(language) == "en") {
            click("tab-settings");
            reveal("lang-en", "settings-scroll");
            click("lang-en");
            wait_for([](const FrameDump& f) { return f.text("tab-play") == "Play"; }, "the English labels");
        }
        for (const auto& [width, height] : sizes) {
            resize(width, height);
            for (const auto& page : pages) {
                click(page.tab);
                FrameDump frame = wait_for(page.shown, std::string("the page ") + page.name);
                // The Settings page keeps its scroll offset; it is taken from the top.
                if (frame.shows("settings-scroll")) frame = scroll_to_top("settings-scroll");
                for (const std::string& fault : frame.faults)
                    ADD_FAILURE() << width << "x" << height << " " << language << " " << page.name << ": " << fault;
                const QImage image = x().capture(frame.window);
                EXPECT_EQ(image.size(), QSize(width, height));
                // A drawn window, not an empty one.
                EXPECT_NE(image.pixel(width / 2, height / 2), image.pixel(10, 10)) << page.name;
                const std::string file = std::to_string(width) + "x" + std::to_string(height) + "-" + language + "-" +
                                         page.name + ".png";
                EXPECT_TRUE(image.save(QString::fromStdString((out / file).string()), "PNG")) << file;
                ++taken;
            }
        }
    }
    return taken;
}

int EndToEnd::close_window() {
    const FrameDump frame = wait_for([](const FrameDump&) { return true; }, "a frame");
    x().request_close(frame.window);
    return wait_for_exit(pid_);
}

int EndToEnd::wait_for_exit(pid_t pid) {
    auto code = tree().wait(pid, std::chrono::milliseconds(kPatience));
    if (!code) {
        ADD_FAILURE() << "process " << pid << " did not end";
        throw std::runtime_error("the launcher did not end");
    }
    return *code;
}

bool eventually(const std::function<bool()>& ok, std::chrono::seconds patience) {
    return test::eventually(ok, patience);
}

}  // namespace wyvern::e2e
