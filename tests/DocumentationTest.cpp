// The documents stay true: every vt-clipper-render command in README.md and docs/manual.md
// runs as written, the manual covers every option the tool knows, and its platform table is
// resources/platforms.txt.
//
// A command is a line of a ```sh block that starts with vt-clipper-render (a backslash joins
// the next line; what follows a | is the rest of a pipe and is left out). Its audio inputs,
// whatever their names (mix.wav, mix96.wav, song.wav ...), stand for the demo song; every
// file it writes lands in a folder of the test's own. A command runs once and must exit 0,
// unless the line's comment says "exits N". Lines with placeholders (IN, OUT, [options]) are
// the synopsis, not commands.
#include "RenderToolRig.h"

#include "vt/codec/PreviewCodecs.h"
#include "vt/platform/PlatformTable.h"

#include <regex>
#include <set>

namespace
{
struct Documented
{
    juce::String where; // file:line
    juce::StringArray words;
    int expectedStatus = 0;
};

juce::StringArray commandWords (const juce::String& line)
{
    juce::StringArray words;
    words.addTokens (line.upToFirstOccurrenceOf ("|", false, false), " ", "\"'");
    words.removeEmptyStrings();
    for (auto& w : words)
        w = w.unquoted();
    return words;
}

std::vector<Documented> documentedCommands (const juce::File& file)
{
    std::vector<Documented> found;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    bool inShell = false;
    for (int i = 0; i < lines.size(); ++i)
    {
        auto line = lines[i];
        if (line.trim().startsWith ("```"))
        {
            inShell = ! inShell && line.trim().startsWith ("```sh");
            continue;
        }
        if (! inShell || ! line.trimStart().startsWith ("vt-clipper-render"))
            continue;
        const int first = i + 1;
        while (line.trimEnd().endsWith ("\\") && i + 1 < lines.size())
            line = line.trimEnd().dropLastCharacters (1) + " " + lines[++i].trim();
        const auto comment = line.fromFirstOccurrenceOf ("#", false, false);
        const auto command = line.upToFirstOccurrenceOf ("#", false, false);
        if (command.containsChar ('[') || command.contains (" IN") || command.contains (" OUT"))
            continue; // the synopsis
        Documented d { file.getFileName() + ":" + juce::String (first), commandWords (command) };
        if (comment.contains ("exits "))
            d.expectedStatus = comment.fromFirstOccurrenceOf ("exits ", false, false).getIntValue();
        d.words.remove (0); // the program's name
        found.push_back (d);
    }
    return found;
}

bool isAudioFile (const juce::String& w)
{
    return w.endsWithIgnoreCase (".wav") || w.endsWithIgnoreCase (".flac") || w.endsWithIgnoreCase (".aif")
           || w.endsWithIgnoreCase (".aiff");
}

// The options --help lists, as "--name".
std::set<juce::String> knownOptions()
{
    std::set<juce::String> options;
    juce::StringArray lines;
    lines.addLines (runTool ({ "--help" }).output);
    for (const auto& l : lines)
        if (l.startsWith ("  --"))
            options.insert (l.trim().upToFirstOccurrenceOf (" ", false, false));
    return options;
}

struct Documentation : RenderTool
{
    // The command with its files put in the test's folders: inputs copies of the demo song.
    juce::StringArray placed (const juce::StringArray& words)
    {
        const auto in = dir.getChildFile ("in"), out = dir.getChildFile ("out");
        in.createDirectory();
        out.createDirectory();
        const bool batch = words.contains ("--out-dir");
        juce::StringArray args;
        int positional = 0;
        for (int i = 0; i < words.size(); ++i)
        {
            const auto& w = words[i];
            if (w == "--out-dir" || w == "--plot-dir" || w == "--plot" || w == "--write-demo")
            {
                args.add (w);
                if (i + 1 < words.size())
                    args.add (out.getChildFile (words[++i]).getFullPathName());
                continue;
            }
            // Folders the tool writes into but does not make: made for it, as the user would.
            if ((w == "--write-decodes" || w == "--write-platforms") && i + 1 < words.size())
            {
                const auto made = out.getChildFile (words[++i]);
                made.createDirectory();
                args.add (w);
                args.add (made.getFullPathName());
                continue;
            }
            if (w == "-" || ! isAudioFile (w))
            {
                positional += w == "-" ? 1 : 0;
                args.add (w);
                continue;
            }
            const bool input = batch || positional == 0;
            ++positional;
            if (input)
            {
                const auto copy = in.getChildFile (juce::File::createLegalFileName (w));
                if (! copy.existsAsFile())
                    song.copyFileTo (copy);
                args.add (copy.getFullPathName());
            }
            else
                args.add (out.getChildFile (juce::File::createLegalFileName (w)).getFullPathName());
        }
        return args;
    }

    juce::File song;

    void SetUp() override
    {
        RenderTool::SetUp();
        song = dir.getChildFile ("song.wav");
        ASSERT_EQ (runTool ({ "--write-demo", song.getFullPathName(), "--song" }).exitCode, 0);
    }
};
} // namespace

TEST_F (Documentation, EveryDocumentedCommandRunsAsWritten)
{
#if ! defined(NDEBUG)
    GTEST_SKIP() << "runs in the Release suite: a Debug build renders each command too slowly";
#endif
    const auto root = juce::File (VT_SOURCE_DIR);
    const auto known = knownOptions();
    ASSERT_GT (known.size(), 20u);
    int ran = 0;
    for (const auto* page : { "README.md", "docs/manual.md" })
    {
        const auto commands = documentedCommands (root.getChildFile (page));
        EXPECT_FALSE (commands.empty()) << page;
        for (const auto& c : commands)
        {
            SCOPED_TRACE (c.where + ": vt-clipper-render " + c.words.joinIntoString (" "));
            for (const auto& w : c.words)
                if (w.startsWith ("--"))
                {
                    EXPECT_EQ (known.count (w), 1u) << w << " is not an option of the tool";
                }
            const auto r = runTool (placed (c.words));
            EXPECT_EQ (r.exitCode, c.expectedStatus) << r.output.substring (0, 2000);
            ++ran;
        }
    }
    std::printf ("ran %d documented commands\n", ran);
}

// Each option --help lists is described in the manual.
TEST_F (Documentation, TheManualCoversEveryOption)
{
    const auto manual = juce::File (VT_SOURCE_DIR).getChildFile ("docs/manual.md").loadFileAsString();
    ASSERT_TRUE (manual.isNotEmpty());
    for (const auto& option : knownOptions())
        EXPECT_TRUE (manual.contains ("`" + option)) << option << " is not in docs/manual.md";
}

namespace
{
// A heading's anchor as the repository's web pages make it: lower case, spaces to hyphens,
// other punctuation dropped.
juce::String anchorOf (const juce::String& heading)
{
    juce::String slug;
    for (auto c : heading.trim().toLowerCase())
        if (juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '_')
            slug += juce::String::charToString (c);
        else if (c == ' ')
            slug += "-";
    return slug;
}

std::set<juce::String> anchorsOf (const juce::File& page)
{
    std::set<juce::String> anchors;
    juce::StringArray lines;
    lines.addLines (page.loadFileAsString());
    bool inCode = false;
    for (const auto& l : lines)
    {
        if (l.trim().startsWith ("```"))
            inCode = ! inCode;
        else if (! inCode && l.startsWith ("#"))
            anchors.insert (anchorOf (l.trimCharactersAtStart ("#")));
    }
    return anchors;
}
} // namespace

// Every link and picture between the pages leads to a file that is there, and to a heading
// that is there.
TEST (DocumentationLinks, LeadToFilesAndHeadingsThatExist)
{
    const auto root = juce::File (VT_SOURCE_DIR);
    const std::regex link (R"(\]\(([^)\s]+)\))");
    int checked = 0;
    for (const auto* name : { "README.md", "docs/manual.md", "docs/measurements.md", "docs/development.md" })
    {
        const auto page = root.getChildFile (name);
        const auto text = page.loadFileAsString().toStdString();
        for (auto m = std::sregex_iterator (text.begin(), text.end(), link); m != std::sregex_iterator(); ++m)
        {
            const juce::String target ((*m)[1].str());
            if (target.startsWith ("http:") || target.startsWith ("https:") || target.startsWith ("mailto:"))
                continue;
            SCOPED_TRACE (juce::String (name) + ": " + target);
            const auto path = target.upToFirstOccurrenceOf ("#", false, false);
            const auto file = path.isEmpty() ? page : page.getParentDirectory().getChildFile (path);
            EXPECT_TRUE (file.exists()) << file.getFullPathName() << " is not there";
            if (target.containsChar ('#') && file.existsAsFile())
            {
                EXPECT_EQ (anchorsOf (file).count (target.fromFirstOccurrenceOf ("#", false, false)), 1u)
                    << "no such heading in " << file.getFileName();
            }
            ++checked;
        }
    }
    EXPECT_GT (checked, 10);
}

// Every path the pages name in backquotes under one of the repository's own folders is there:
// a file, a unit named without its extension (a header, a source or both), or a folder.
TEST (DocumentationLinks, LayoutNamesPathsThatExist)
{
    const auto root = juce::File (VT_SOURCE_DIR);
    const std::regex quoted (R"(`((?:source|tools|tests|hosttest|benchmarks|scripts|cmake|resources|docs)/[^`\s*]*)`)");
    int checked = 0;
    for (const auto* name : { "README.md", "docs/manual.md", "docs/measurements.md", "docs/development.md" })
    {
        const auto text = root.getChildFile (name).loadFileAsString().toStdString();
        for (auto m = std::sregex_iterator (text.begin(), text.end(), quoted); m != std::sregex_iterator(); ++m)
        {
            const juce::String path = juce::String ((*m)[1].str()).trimCharactersAtEnd ("/");
            const auto file = root.getChildFile (path);
            const bool there = file.exists()
                               || file.getParentDirectory()
                                          .findChildFiles (juce::File::findFiles, false, file.getFileName() + ".*")
                                          .size()
                                      > 0;
            EXPECT_TRUE (there) << name << " names " << path << ", which is not there";
            ++checked;
        }
    }
    EXPECT_GT (checked, 30);
}

namespace
{
// "-14", "-1.5": a table's number as the manual writes it.
juce::String numberText (double v)
{
    auto text = juce::String (v, 2);
    return text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

// The manual's cells for a platform, in its table's order: each cell starts with its text.
juce::StringArray cellsFor (const vt::platform::Platform& p)
{
    using TurnUp = vt::platform::Platform::TurnUp;
    const auto quiet = p.turnUp == TurnUp::never ? juce::String ("left as it is")
                       : p.turnUp == TurnUp::always
                           ? juce::String ("raised all the way")
                           : "raised until its true peak reaches " + numberText (p.turnUpPeakDb) + " dBTP";
    const auto limiter = p.limiter ? numberText (p.limiter->thresholdDb) + " dBFS, " + numberText (p.limiter->attackMs)
                                         + " ms attack, " + numberText (p.limiter->releaseMs) + " ms release"
                                   : juce::String ("none");
    const int codec = vt::codec::previewCodecIndex (p.codec);
    const auto codecText = codec < 0 ? juce::String ("none")
                                     : vt::codec::readableName (vt::codec::previewCodecs()[(size_t) codec]);
    return { p.name, numberText (p.targetLufs) + " LUFS", quiet, limiter, codecText, p.source, p.checked };
}
} // namespace

// The manual's platform table is the built-in one, entry for entry, in its order: every target,
// turn-up rule, limiter, codec, source and date as resources/platforms.txt has them.
TEST (DocumentationPlatforms, TheManualsTableIsTheBuiltInOne)
{
    const auto root = juce::File (VT_SOURCE_DIR);
    juce::String error;
    const auto table
        = vt::platform::PlatformTable::parse (root.getChildFile ("resources/platforms.txt").loadFileAsString(), error);
    ASSERT_TRUE (table.has_value()) << error;

    juce::StringArray lines;
    lines.addLines (root.getChildFile ("docs/manual.md").loadFileAsString());
    const int header = lines.indexOf ("| service | target | a quiet master | limiter | codec | source | checked |");
    ASSERT_GE (header, 0) << "docs/manual.md has no platform table";
    std::vector<juce::StringArray> rows;
    for (int i = header + 2; i < lines.size() && lines[i].startsWith ("|"); ++i)
    {
        auto cells = juce::StringArray::fromTokens (lines[i].trim().substring (1).dropLastCharacters (1), "|", "");
        cells.trim();
        rows.push_back (cells);
    }
    ASSERT_EQ (rows.size(), table->size()) << "the manual's table has another number of entries";
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto expected = cellsFor ((*table)[i]);
        SCOPED_TRACE ("docs/manual.md:" + juce::String (header + 3 + (int) i) + ", " + expected[0]);
        ASSERT_EQ (rows[i].size(), expected.size());
        EXPECT_EQ (rows[i][0], expected[0]);
        for (int c = 1; c < expected.size(); ++c)
            EXPECT_TRUE (rows[i][c].startsWith (expected[c]))
                << "'" << rows[i][c] << "' is not '" << expected[c] << "'";
    }
}
