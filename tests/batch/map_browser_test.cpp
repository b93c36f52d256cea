// The map page in a real browser: headless Chromium (Debian's chromium)
// loads the page of a folder of generated dumps inside a small page of the
// test, whose script counts in the rendered document the map of every dump
// and its module boxes, and how many of them take room on the screen. The
// console stays silent, and a screenshot of the page is kept beside the
// test's output (browser-test/map.png in the folder the test runs in).
// Without chromium the test is skipped and says why.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "batch_support.h"
#include "map_support.h"
#include "support/e2e_harness.h"

using namespace batchtest;
namespace fs = std::filesystem;

namespace {

// The browser: the one ROMPEEL_CHROMIUM names, else chromium on the PATH.
std::string Chromium()
{
    if (const char* named = std::getenv("ROMPEEL_CHROMIUM"); named && *named) return named;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        for (const char* name : {"chromium", "chromium-browser"})
            if (access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
    return "";
}

// Runs the browser headless on `url` with more `arguments`; its standard
// output and error go to files. As root Chromium refuses to start inside
// its sandbox (it needs user namespaces a root process is not given), so
// --no-sandbox: the pages it loads are the test's own.
int RunChromium(const std::string& chromium, const std::string& arguments, const std::string& url,
                const std::string& out, const std::string& err)
{
    const std::string command = "timeout 120 '" + chromium +
                                "' --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run "
                                "--enable-logging=stderr --v=0 " + arguments + " '" + url + "' >'" + out + "' 2>'" +
                                err + "' </dev/null";
    return std::system(command.c_str());
}

// The test's page: the map page in a frame, and a script that writes, per
// dump section, its path, its maps, its module boxes and the boxes with a
// size on the screen into the element "result".
constexpr const char* CheckPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>check</title></head><body>
<pre id="result">not loaded</pre>
<iframe id="page" src="out/report.html" width="1400" height="900"></iframe>
<script>
document.getElementById('page').onload = function () {
  var lines = [];
  var sections = this.contentDocument.querySelectorAll('section.dump');
  for (var i = 0; i < sections.length; ++i) {
    var boxes = sections[i].querySelectorAll('svg.map rect.module');
    var shown = 0;
    for (var k = 0; k < boxes.length; ++k) {
      var r = boxes[k].getBoundingClientRect();
      if (r.width > 0 && r.height > 0) ++shown;
    }
    lines.push(sections[i].getAttribute('data-path') + '\t' + sections[i].querySelectorAll('svg.map').length +
               '\t' + boxes.length + '\t' + shown);
  }
  document.getElementById('result').textContent = 'sections ' + sections.length + '\n' + lines.join('\n');
};
</script></body></html>
)";

TEST(MapBrowser, RendersOneMapPerDumpAndEveryModuleBox)
{
    const std::string chromium = Chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (.ci/setup installs it)";

    TempDir dir;
    for (const auto& [name, bytes] : MapCollection()) {
        fs::create_directories(fs::path(dir / ("collection/" + name)).parent_path());
        WriteFileBytes(dir / ("collection/" + name), bytes);
    }
    BatchOptions options;
    options.workingDirectory = dir.path();
    options.environment = {std::string("ROMPEEL_PROGRAM=") + ROMPEEL_BINARY};
    const BatchRun run = RunBatch({"-o", "out", "-q", "collection"}, options);
    ASSERT_EQ(run.exitCode, 1) << run.err;
    Json report;
    std::string problem;
    ASSERT_TRUE(ParseJson(ReadText(dir / "out/report.json"), report, problem)) << problem;
    WriteText(dir / "check.html", CheckPage);

    ASSERT_EQ(RunChromium(chromium, "--allow-file-access-from-files --virtual-time-budget=10000 --dump-dom",
                          "file://" + dir / "check.html", dir / "dom.html", dir / "dom.err"),
              0)
        << ReadText(dir / "dom.err");
    const std::string dom = ReadText(dir / "dom.html");
    const size_t begin = dom.find("<pre id=\"result\">");
    ASSERT_NE(begin, std::string::npos) << dom;
    std::stringstream result(dom.substr(begin + 17, dom.find("</pre>", begin) - begin - 17));
    std::string line;
    std::getline(result, line);
    EXPECT_EQ(line, "sections " + std::to_string(report["dumps"].items.size()));
    std::map<std::string, std::string> seen;
    while (std::getline(result, line)) seen[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    for (const Json& dump : report["dumps"].items) {
        // The browser gives the path as text: the markup of a file name is its characters.
        const std::string path = dump["path"].text;
        std::string shownPath;
        for (char c : path) shownPath += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        const auto found = seen.find(shownPath);
        ASSERT_NE(found, seen.end()) << path;
        const std::string boxes = std::to_string(dump["modules"].items.size());
        const bool part = dump["outcome"].text == "part-of-set";
        EXPECT_EQ(found->second, part ? "0\t0\t0" : "1\t" + boxes + "\t" + boxes) << path;
    }
    // Nothing was said on the console: no error, no warning, no message.
    const std::string err = ReadText(dir / "dom.err");
    EXPECT_EQ(err.find(":CONSOLE"), std::string::npos) << err;

    // The screenshot of the page itself, kept with the test's output.
    fs::create_directories("browser-test");
    const std::string shot = fs::absolute("browser-test/map.png").string();
    ASSERT_EQ(RunChromium(chromium, "--window-size=1400,2200 --screenshot='" + shot + "'",
                          "file://" + dir / "out/report.html", dir / "shot.out", dir / "shot.err"),
              0)
        << ReadText(dir / "shot.err");
    const std::string png = ReadText(shot);
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(ReadText(dir / "shot.err").find(":CONSOLE"), std::string::npos);
    std::printf("screenshot: %s\n", shot.c_str());
}

}  // namespace
