// colpick's engines in the test's own process: each set of kernels that the
// processor runs takes a whole input from one descriptor to another, as
// colpick does, and is held to the model at the seams of its buffers, with
// lines and fields at each bound less 2 to more 2 bytes, and on inputs whose
// lines move from one engine to another.
#include "model.h"

#include "args.h"
#include "buffers.h"
#include "kernels.h"
#include "kernelset.h"
#include "plan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// A set is shown by its name in the names of the tests it runs.
void PrintTo(const KernelSet *set, std::ostream *os)
{
    *os << set->name;
}

namespace
{
// A file in memory holding s, read from its start.
int holding(const std::string &s)
{
    int fd = memfd_create("colpick", 0);
    for (std::size_t at = 0; at < s.size();) {
        ssize_t n = write(fd, s.data() + at, s.size() - at);
        if (n <= 0)
            return -1;
        at += static_cast<std::size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string contents(int fd)
{
    std::string s;
    lseek(fd, 0, SEEK_SET);
    char buf[1 << 16];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// What the set's engines write for in, the arguments args asking: the plan
// made as colpick makes it, and its drive run on descriptors of memory.
std::string driven(const KernelSet &set, const std::vector<std::string> &args,
                   const std::string &in)
{
    std::vector<std::string> words = {"colpick"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const Command c = command(static_cast<int>(words.size()), argv.data());
    const Plan p = plan(c.pick, c.count, c.opt);
    Buffers b;
    if (!b.allocate())
        return "(no memory for the buffers)";
    const int from = holding(in), to = memfd_create("colpick", 0);
    set.drive(p, {from, to, b});
    std::string out = contents(to);
    close(from);
    close(to);
    return out;
}

class Engines : public testing::TestWithParam<const KernelSet *>
{
  protected:
    void SetUp() override
    {
        if (!GetParam()->runs())
            GTEST_SKIP() << "the " << GetParam()->name
                         << " kernels are built but not run: this processor lacks them";
    }

    // The set's engines under the rule, asked for the picks, against the
    // model, on in written with spaces and newlines.
    void agree(const Rules &rule, const std::vector<std::string> &picks, const std::string &text,
               const std::string &what)
    {
        const std::string in = translated(text, rule);
        std::vector<std::string> args = rule.args;
        args.insert(args.end(), picks.begin(), picks.end());
        const std::string expect = model(requests(picks), in, rule);
        const std::string got = driven(*GetParam(), args, in);
        std::string about = what + ", " + trace(rule) + ", picks:";
        for (const auto &p : picks)
            about += " " + p;
        ASSERT_EQ(got.size(), expect.size()) << about;
        ASSERT_TRUE(got == expect) << about;
    }

    // Lines at a bound, less 2 to more 2 bytes, for a block and a half, so
    // that one block's lines go by one engine and the next block's by
    // another; then a last line a byte longer, not ended, under every rule.
    void linesat(std::size_t bound, const std::string &what);
};

const std::vector<std::vector<std::string>> &pickings()
{
    static const std::vector<std::vector<std::string>> all = {
        {"1"}, {"2", "1"}, {}, {"3", "1", "2", "1"}, {"-f", "NF"}, {"-f", "2-"}, {"-f", "1,NF-1"},
    };
    return all;
}

// Lines of n bytes each, of words and runs of spaces, enough of them for
// about size bytes, and the last ended or not.
std::string lines_of(std::size_t n, std::size_t size, bool ended = true)
{
    const std::string words = "ab c  def g hijk    lm n opqrs t uv  w xyz ";
    std::string s;
    for (std::size_t i = 0; s.size() < size; i++) {
        std::string line;
        while (line.size() < n)
            line += words[(i * 7 + line.size()) % words.size()];
        line.resize(n);
        s += line + "\n";
    }
    if (!ended && !s.empty())
        s.pop_back();
    return s;
}

void Engines::linesat(std::size_t bound, const std::string &what)
{
    for (std::size_t n = bound - 2; n <= bound + 2; n++)
        for (const Rules &rule : rules())
            for (const auto &picks : pickings())
                agree(rule, picks, lines_of(n - 1, insize + insize / 2) + lines_of(n, 5000, false),
                      what + ", lines of " + std::to_string(n) + " bytes");
}

// At the window's bound, 64 bytes.
TEST_P(Engines, LinesAtTheWindowsBound)
{
    linesat(window, "a window");
}

// At the mean length below which one field takes the block engine, 48.
TEST_P(Engines, LinesAtTheBlockEnginesBound)
{
    linesat(48, "the block engine's bound");
}

// At the mean length from which lines are sparse, 256: most runs of four
// windows hold no terminator.
TEST_P(Engines, LinesAtTheSparseBound)
{
    linesat(256, "sparse lines");
}

// A first line whose terminator falls at the end of the first stretch of
// terminators indexed, of the first block read, and of half a full block,
// where a longer line is taken by the stream engine, less 2 to more 2
// bytes, followed by short lines and long ones.
TEST_P(Engines, LinesAtTheBlocksBounds)
{
    const std::string after = lines_of(30, 3000) + lines_of(700, 20000) + lines_of(5, 100);
    for (std::size_t bound : {stretch, firstin, firstin / 2, insize / 2})
        for (std::size_t n = bound - 2; n <= bound + 2; n++)
            for (const Rules &rule : rules())
                for (const auto &picks : pickings()) {
                    std::string first = "x " + std::string(n - 6, 'y') + " z\n";
                    agree(rule, picks, first + after,
                          "a first line of " + std::to_string(n) + " bytes");
                }
}

// First lines whose output comes to the output buffer's size, less 2 to
// more 2 bytes, by each engine: short lines, long ones, and a line longer
// than half a block; then lines of each kind.
TEST_P(Engines, OutputAtTheBuffersBound)
{
    const std::string after = lines_of(10, 200) + lines_of(300, 3000) + "p " +
                              std::string(insize, 'q') + " r\n" + lines_of(10, 200);
    for (std::size_t line : {std::size_t{16}, std::size_t{200}})
        for (std::size_t total = outsize - 2; total <= outsize + 2; total++) {
            // 2 1 writes "b a...\n" for each line "a... b": its a's and 3
            // bytes more; the last line's make up the rest
            const std::size_t lines = (total - 4) / (line + 3);
            std::string text;
            for (std::size_t i = 0; i < lines; i++)
                text += std::string(line, 'a') + " b\n";
            text += std::string(total - lines * (line + 3) - 3, 'c') + " d\n";
            for (const Rules &rule : rules())
                for (const auto &picks : std::vector<std::vector<std::string>>{
                         {"2", "1"}, {"-f", "NF,1"}, {"-f", "2-,1"}})
                    agree(rule, picks, text + after,
                          "output of " + std::to_string(total) + " bytes first, lines of " +
                              std::to_string(line));
        }
}

// Lines of many fields asked for in order, as the bounds engine takes
// them, whose wanted fields start or end at the windows it looks in, 64,
// 128 and 192 bytes from the line's start, less 2 to more 2 bytes; among
// them lines with fewer fields than asked for, empty ones, and lines that
// start or end with separators.
TEST_P(Engines, FieldsAtTheBoundsEnginesWindows)
{
    for (std::size_t bound : {window, 2 * window, 3 * window})
        for (std::size_t n = bound - 2; n <= bound + 2; n++) {
            const std::string tail = " d e f g h i j\n";
            const std::string lines =
                "a b " + std::string(n - 4, 'c') + tail +         // field 3 ends at n
                std::string(n - 1, 'x') + " " + "y" + tail +      // field 2 starts at n
                "  p " + std::string(n - 6, 'q') + "  r" + tail + // field 3 starts at n
                std::string(n, 'u') + "\n" + "a b\n" + "\n" +     // fewer fields
                "s " + std::string(n, 't') + tail.substr(0, 7) + " \n" + std::string(200, 'v') +
                " w" + tail;
            std::string text;
            while (text.size() < insize + insize / 2)
                text += lines;
            for (const Rules &rule : rules())
                for (const auto &picks : std::vector<std::vector<std::string>>{
                         {"1", "2", "3"},
                         {"2", "3", "5"},
                         {"1", "4", "7", "9"},
                         {"1", "2", "3", "4", "5", "6", "7", "8"}})
                    agree(rule, picks, text,
                          "wanted fields about " + std::to_string(n) + " bytes in");
        }
}

// Two fields, in order and in reverse, on lines most of which end the
// second in their second window, as the bounds engine's pairs take them,
// and among them one line in nine that starts or ends a wanted field at
// the windows it looks in, 64, 128 and 192 bytes from the line's start,
// less 2 to more 2 bytes, or lacks it, or is empty, or starts or ends with
// separators, or holds empty fields.
TEST_P(Engines, PairsAtTheBoundsEnginesWindows)
{
    const std::string tail = " h i j\n", most = "a b c d e f " + std::string(60, 'g') + tail;
    for (std::size_t bound : {window, 2 * window, 3 * window})
        for (std::size_t n = bound - 2; n <= bound + 2; n++) {
            const std::vector<std::string> odd = {
                "a b c d e f " + std::string(n - 12, 'g') + tail,      // field 7 ends at n
                "a b c d e f " + std::string(n - 12, 'g') + "\n",      // ... and the line
                "a b c d e " + std::string(n - 11, 'f') + " g" + tail, // it starts at n
                "a " + std::string(n - 2, 'b') + " c d e f g" + tail,  // field 2 ends at n
                "a b c\n",
                "\n",
                std::string(n, 'x') + "\n", // fewer fields
                "  a b c d e f g  \n",
                "a  b c d e f  g h\n"};
            std::string text;
            while (text.size() < insize + insize / 2)
                for (const auto &line : odd) {
                    text += line;
                    for (int i = 0; i < 8; i++)
                        text += most;
                }
            for (const Rules &rule : rules())
                for (const auto &picks :
                     std::vector<std::vector<std::string>>{{"2", "7"}, {"7", "2"}, {"7", "1"}})
                    agree(rule, picks, text, "two fields about " + std::to_string(n) + " bytes in");
        }
}

// Field 1 of lines longer than a window, where it ends at the window's
// bound less 2 to more 2 bytes: from the line's start, past a run of
// leading separators as long, and as a run of separators alone, and a
// window further on; among empty lines, lines of one field and lines
// shorter than the window.
TEST_P(Engines, FirstFieldAtTheHeadsWindow)
{
    for (std::size_t n = window - 2; n <= window + 2; n++) {
        const std::string tail =
            " b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5 6 7 8 9 A B C D E F\n";
        const std::string lines = std::string(n, 'a') + tail +            // field 1 ends at n
                                  std::string(n - 2, ' ') + "aa" + tail + // ... past n - 2 blanks
                                  std::string(n, ' ') + "a" + tail +      // it starts at n
                                  std::string(n, ' ') + "\n" +            // and there is none
                                  "\n" + "a\n" + "  a" + tail + std::string(n, 'a') + "\n" +
                                  "ab c" + tail + tail + std::string(n + window, 'a') +
                                  tail; // it ends a window on
        std::string text;
        while (text.size() < insize + insize / 2)
            text += lines;
        for (const Rules &rule : rules())
            agree(rule, {"1"}, text, "field 1 ending about " + std::to_string(n) + " bytes in");
    }
}

// Fields held for later output, and lines held whole, at the held store's
// first size and at the most it keeps between lines, less 2 to more 2
// bytes, on a line too long for the block.
TEST_P(Engines, HeldAtTheStoresBounds)
{
    for (std::size_t bound : {firstheld, maxheld})
        for (std::size_t n = bound - 2; n <= bound + 2; n++) {
            const std::string held = std::string(n, 'h') + " " + std::string(insize, 'w') + " e\n";
            for (const auto &picks : std::vector<std::vector<std::string>>{
                     {"2", "1"}, {"3", "1"}, {"-f", "NF,1"}, {"-f", "1-2"}})
                agree({}, picks, held + "a b c\n" + held,
                      "a held field of " + std::to_string(n) + " bytes");
        }
}

// --complement under every rule on lines at the window's, the block
// engine's and the sparse bound, less 2 to more 2 bytes, for a block and a
// half, and a last line a byte longer, not ended.
TEST_P(Engines, ComplementOnLinesAtTheBounds)
{
    for (const Rules &plain : rules())
        for (std::size_t bound : {window, std::size_t{48}, std::size_t{256}})
            for (std::size_t n = bound - 2; n <= bound + 2; n++)
                for (const auto &picks :
                     std::vector<std::vector<std::string>>{{"2"}, {"-f", "NF-1,1"}})
                    agree(complemented(plain), picks,
                          lines_of(n - 1, insize + insize / 2) + lines_of(n, 5000, false),
                          "lines of " + std::to_string(n) + " bytes");
}

// --complement under every rule: first lines at the blocks' bounds; first
// lines whose output comes to the output buffer's size, each line's first
// field left, and after them a line whose output is more than the buffer
// holds; and lines held whole at the sizes where the held store grows to
// 256 KiB and where it is no longer kept for the next line.
TEST_P(Engines, ComplementAtTheBlocksAndBuffersBounds)
{
    const std::string after = lines_of(30, 3000) + lines_of(700, 20000) + lines_of(5, 100);
    const std::string longer = std::string(insize, 'q') + " p r\n" + lines_of(10, 200);
    for (const Rules &plain : rules()) {
        const Rules rule = complemented(plain);
        for (std::size_t bound : {stretch, firstin, firstin / 2, insize / 2})
            for (std::size_t n = bound - 2; n <= bound + 2; n++)
                agree(rule, {"2"}, "x " + std::string(n - 6, 'y') + " z\n" + after,
                      "a first line of " + std::to_string(n) + " bytes");
        for (std::size_t total = outsize - 2; total <= outsize + 2; total++) {
            // each line "a... b" writes its a's and the terminator
            const std::size_t lines = (total - 2) / 201;
            std::string text;
            for (std::size_t i = 0; i < lines; i++)
                text += std::string(200, 'a') + " b\n";
            text += std::string(total - lines * 201 - 1, 'c') + " d\n";
            agree(rule, {"2"}, text + longer,
                  "output of " + std::to_string(total) + " bytes first");
        }
        for (std::size_t bound : {4 * firstheld, maxheld})
            for (std::size_t n = bound - 2; n <= bound + 2; n++) {
                const std::string held =
                    std::string(n / 2, 'h') + " " + std::string(n - n / 2 - 3, 'w') + " e\n";
                agree(rule, {"-f", "2"}, held + "a b c\n" + held,
                      "a held line of " + std::to_string(n) + " bytes");
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Engines, testing::ValuesIn(kernelsets),
                         [](const testing::TestParamInfo<const KernelSet *> &i) {
                             return std::string(i.param->name);
                         });
} // namespace
