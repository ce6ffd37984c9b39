// Starts a windowed program on the current X display and measures, from outside, what a person
// would notice: the time until the page's own background colour first shows on screen, and the
// memory of the program's whole process tree once the page has settled.
//   paint_watch [--colour RRGGBB] [--settle-ms N] [--also PID]... -- program args...
// Prints one JSON object: first_paint_ms, rss_kib, pss_kib, processes, also_rss_kib, also_pss_kib.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Memory {
    long rss_kib = 0;
    long pss_kib = 0;
    int processes = 0;
};

// Returns the number after the first line that begins with `name`, read by atol, which skips the
// spaces and tabs after the colon and stops at " kB". For example "VmRSS:\t  5120 kB" gives 5120.
// When the file cannot be opened or no line matches, the result is 0.
long field_kib(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
    }
    return 0;
}

// Returns -1 when the stat line cannot be read, and that never matches a tree member, because
// every member is a positive pid.
int parent_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    auto close = stat.rfind(')');  // the command name may hold spaces and parentheses
    if (close == std::string::npos) return -1;
    // After the last ')' come a space, the one-letter state and then the parent pid. The substring
    // starting two characters on begins at the state.
    std::istringstream rest(stat.substr(close + 2));
    char state;
    int ppid = -1;
    rest >> state >> ppid;
    return ppid;
}

// Scans all of /proc again until a pass adds no process. This way a grandchild is found even when
// it is listed before its parent joined the tree. The root stays in the set even after it has
// exited. A process whose parent left the tree, or that was reparented elsewhere, is not found.
std::set<int> tree_of(int root) {
    std::set<int> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        DIR* proc = opendir("/proc");
        while (dirent* entry = readdir(proc)) {
            int pid = std::atoi(entry->d_name);
            if (pid <= 0 || tree.count(pid)) continue;
            if (tree.count(parent_of(pid))) grew = tree.insert(pid).second || grew;
        }
        closedir(proc);
    }
    return tree;
}

// Sums resident and proportional memory in KiB over the given pids. Only pids with a nonzero VmRSS
// are counted in `processes`.
Memory memory_of(const std::set<int>& pids) {
    Memory m;
    for (int pid : pids) {
        std::string base = "/proc/" + std::to_string(pid);
        long rss = field_kib(base + "/status", "VmRSS:");
        if (rss == 0) continue;  // gone, or a kernel thread
        m.rss_kib += rss;
        // An unreadable smaps_rollup adds 0 to the PSS, while the RSS read above still counts.
        m.pss_kib += field_kib(base + "/smaps_rollup", "Pss:");
        ++m.processes;
    }
    return m;
}

// True when any of a few points across the upper left of the screen shows the colour.
bool colour_shows(Display* display, unsigned long colour) {
    Window root = DefaultRootWindow(display);
    // Fixed screen coordinates sampled one pixel at a time. Any single match counts as shown.
    static const int points[][2] = {{300, 200}, {600, 400}, {150, 600}};
    for (const auto& p : points) {
        XImage* image = XGetImage(display, root, p[0], p[1], 1, 1, AllPlanes, ZPixmap);
        if (!image) continue;
        // Keeps the low 24 bits so the pixel can be compared with the RRGGBB value. This holds on
        // a visual that puts red, green and blue in those bits.
        unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        if (pixel == colour) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long colour = 0xf9fafb;
    int settle_ms = 2000;
    std::vector<int> also;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") break;
        // An option without a following value is ignored, and so is any unknown argument. A
        // repeated option keeps its last value, except --also, which collects every pid.
        if (arg == "--colour" && i + 1 < argc) colour = std::strtoul(argv[++i], nullptr, 16);
        if (arg == "--settle-ms" && i + 1 < argc) settle_ms = std::atoi(argv[++i]);
        if (arg == "--also" && i + 1 < argc) also.push_back(std::atoi(argv[++i]));
    }
    // `i` rests on "--" when one was given and on argc otherwise. Running needs at least one word
    // after "--".
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: paint_watch [--colour RRGGBB] [--settle-ms N] [--also PID]... -- program args...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "paint_watch: no X display\n");
        return 1;
    }
    // If the colour were already on screen, the first sample would match and the reported time
    // would be about zero.
    if (colour_shows(display, colour)) {
        std::fprintf(stderr, "paint_watch: the colour already shows before the start\n");
        return 1;
    }

    // The clock starts before the fork, so process start-up and exec are part of the measured
    // time.
    auto start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        // The child leads its own process group, so kill(-child) below reaches every process that
        // stays in that group.
        setpgid(0, 0);
        execvp(argv[i + 1], argv + i + 1);
        // When exec fails, the child exits with 127. The loop below then notices the exit and
        // stops waiting.
        _exit(127);
    }
    double first_paint_ms = -1;
    // Polls every 2 ms for at most 60 s. first_paint_ms stays -1 when the time runs out or the
    // child exits first.
    while (Clock::now() - start < std::chrono::seconds(60)) {
        if (colour_shows(display, colour)) {
            first_paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The settle wait runs in every case, whether the colour showed, the time ran out or the child
    // exited.
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    std::set<int> tree = tree_of(child);
    Memory program = memory_of(tree);
    // The --also pids are measured on their own. Putting them in a set makes a pid given twice
    // count once.
    std::set<int> extra(also.begin(), also.end());
    Memory others = memory_of(extra);

    for (int pid : tree) kill(pid, SIGTERM);
    kill(-child, SIGTERM);
    // Waits up to 100 × 20 ms = 2 s for the child to exit after SIGTERM. Then SIGKILL goes to
    // every pid of the tree.
    for (int n = 0; n < 100 && waitpid(child, nullptr, WNOHANG) == 0; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int pid : tree) kill(pid, SIGKILL);
    waitpid(child, nullptr, WNOHANG);
    XCloseDisplay(display);

    std::printf(
        "{\"first_paint_ms\":%.1f,\"rss_kib\":%ld,\"pss_kib\":%ld,\"processes\":%d,"
        "\"also_rss_kib\":%ld,\"also_pss_kib\":%ld}\n",
        first_paint_ms, program.rss_kib, program.pss_kib, program.processes, others.rss_kib,
        others.pss_kib);
    // Exit status 1 means no first paint was seen, even though the JSON line is still printed.
    return first_paint_ms < 0 ? 1 : 0;
}
