// Start-up against a minimal Qt window, in one run: the time from starting
// the process to its first painted window, as a whole process each time
// (loading and linking included), the fastest of 15 interleaved rounds. The program runs from a folder of its own
// (a hard link of the executable in it, so that folder is its program
// folder): "first" starts it in an empty folder (the source store,
// configuration and shelf are made), "ordinary" right after in the folder
// the first start left. QUILLORA_EXIT_AFTER_FIRST_PAINT makes it quit once its window has
// painted; the minimal window does the same. A second reference shows one
// line of Chinese text in it: the fonts every window of the program needs.
// Offscreen platform, so no display is needed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {

// A scratch folder with a home of its own, so that nothing of the user's
// settings is read or written.
struct Scratch {
    fs::path root;
    fs::path program;
    fs::path home;

    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "quillora-startup-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        program = root / "program";
        home = root / "home";
        fs::create_directories(program);
        fs::create_directories(home);
        std::error_code error;
        fs::create_hard_link(QUILLORA_PROGRAM, program / "quillora", error);
        if (error)
            fs::copy_file(QUILLORA_PROGRAM, program / "quillora");
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The program folder as a first start finds it: the executable alone.
    void Empty() const
    {
        for (const fs::directory_entry &entry : fs::directory_iterator(program)) {
            if (entry.path().filename() != "quillora")
                fs::remove_all(entry.path());
        }
    }
};

const Scratch &Folder()
{
    static const Scratch scratch;
    return scratch;
}

// Runs `program` (with `argument`, when given) to its end; false when it failed.
bool Run(const std::string &program, const char *argument = nullptr)
{
    std::vector<std::string> settings = {"QT_QPA_PLATFORM=offscreen", "QUILLORA_EXIT_AFTER_FIRST_PAINT=1",
                                         "HOME=" + Folder().home.string(),
                                         "XDG_CONFIG_HOME=" + (Folder().home / ".config").string(),
                                         "XDG_DATA_HOME=" + (Folder().home / ".local/share").string(),
                                         "XDG_CACHE_HOME=" + (Folder().home / ".cache").string()};
    for (char **variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        const std::string name = text.substr(0, text.find('='));
        if (name != "QT_QPA_PLATFORM" && name != "HOME" && !name.starts_with("XDG_"))
            settings.push_back(text);
    }
    std::vector<char *> environment;
    for (std::string &setting : settings)
        environment.push_back(setting.data());
    environment.push_back(nullptr);
    std::string path = program;
    std::string extra = argument != nullptr ? argument : "";
    char *arguments[] = {path.data(), argument != nullptr ? extra.data() : nullptr, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawn(&child, path.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The time `program` takes from start to exit, in milliseconds; negative
// when it failed.
double TimedRun(const std::string &program, const char *argument = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    if (!Run(program, argument))
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration starts all four once, one after the other, so that a busy
// moment of the machine (it is shared) falls on all of them alike; the
// counters give each one's fastest start and the ratios between those.
void BM_Startup(benchmark::State &state)
{
    const std::string quillora = (Folder().program / "quillora").string();
    Folder().Empty();
    std::vector<double> best(4, 1e9);
    for (auto _ : state) {
        Folder().Empty();
        const double times[] = {TimedRun(MINIMAL_WINDOW), TimedRun(MINIMAL_WINDOW, "--text"), TimedRun(quillora),
                                TimedRun(quillora)};
        for (size_t i = 0; i < best.size(); ++i) {
            if (times[i] < 0) {
                state.SkipWithError("a program failed");
                return;
            }
            best[i] = std::min(best[i], times[i]);
        }
    }
    state.counters["window_ms"] = best[0];
    state.counters["text_window_ms"] = best[1];
    state.counters["first_ms"] = best[2];
    state.counters["ordinary_ms"] = best[3];
    state.counters["first_to_window"] = best[2] / best[0];
    state.counters["ordinary_to_window"] = best[3] / best[0];
    state.counters["first_to_text_window"] = best[2] / best[1];
    state.counters["ordinary_to_text_window"] = best[3] / best[1];
}
BENCHMARK(BM_Startup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

} // namespace

BENCHMARK_MAIN();
