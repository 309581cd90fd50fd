// Texts read where they are used: a file read a piece at a time, pieces put
// into it while it is read out, and a file that changes underneath refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "TestFolders.h"
#include "keurvink/TextSource.h"

namespace keurvink {
namespace {

std::filesystem::path WriteFile(const std::filesystem::path& AFile, const std::string& AText)
{
    std::ofstream(AFile, std::ios::binary) << AText;
    return AFile;
}

// All of a stream, read in pieces of ASize bytes.
std::string ReadInPieces(TStream& AStream, std::size_t ASize)
{
    std::string text;
    std::string piece(ASize, '\0');
    // Read may give fewer bytes than asked for; just those are taken over, and 0 ends the loop.
    for (std::size_t read; (read = AStream.Read(piece.data(), piece.size())) > 0;) {
        text.append(piece, 0, read);
    }
    return text;
}

TEST(TextSource, PutsPiecesIntoTheTextOfAFileAsItIsReadOut)
{
    const auto folder = test::NewTestFolder("text-source");
    const std::string text = "<a>\r\n<b/>" + std::string(300000, 'x') + "</a>\n";
    const std::shared_ptr<const TTextSource> file = TFileTextSource::OpenRegular(WriteFile(folder / "a.xml", text));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAllText(*file), text);

    struct TCase {
        const char* Name;
        std::vector<TTextPiece> Pieces;
        std::string Expected;
    };
    // A piece is a start, the number of bytes removed there and the text put in their place. Start
    // 5 with 4 removed takes out the b element, which follows the 5 bytes of the a tag and its
    // line break.
    const std::vector<TCase> cases = {
        {"none", {}, text},
        {"at the start, inside and at the end",
         {{0, 0, "<?p?>"}, {5, 4, "<b>new</b>"}, {text.size(), 0, "<!--end-->"}},
         "<?p?>" + text.substr(0, 5) + "<b>new</b>" + text.substr(9) + "<!--end-->"},
        {"two at one place, in their order", {{3, 0, "1"}, {3, 0, "2"}}, "<a>12" + text.substr(3)},
        {"removing all", {{0, text.size(), "<c/>"}}, "<c/>"},
    };
    for (const TCase& c : cases) {
        // Single bytes put a read boundary at each seam between file and pieces; 1 MiB is more
        // than the whole text, so one read may span several seams.
        for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            TSplicedTextStream stream(file, c.Pieces);
            // The size is known before anything is read: the second case adds 5, 10 - 4 and 10
            // bytes, 21 more than the file has.
            EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(c.Expected.size())) << c.Name;
            EXPECT_EQ(ReadInPieces(stream, size), c.Expected) << c.Name << ", pieces of " << size;
        }
    }
    TSplicedTextStream stream(file, cases[1].Pieces);
    // The last piece is 10 bytes long, so 12 before the end lies in the last 2 bytes of the file,
    // and the reading crosses from there into the piece.
    stream.SetPosition(static_cast<std::int64_t>(cases[1].Expected.size()) - 12);
    EXPECT_EQ(ReadInPieces(stream, 5), cases[1].Expected.substr(cases[1].Expected.size() - 12));
    // A piece may start at text.size(), as above, but then it has nothing left to remove.
    EXPECT_THROW(TSplicedTextStream(file, {{text.size(), 1, ""}}), EStreamError);  // past the end
    EXPECT_THROW(TSplicedTextStream(file, {{5, 0, ""}, {4, 0, ""}}), EStreamError);  // out of order
}

// What was read must be what is written: a file that changes in between
// (grows, shrinks or is rewritten to the same size) is refused, however
// far the reading has come.
TEST(TextSource, AFileThatChangesIsRefused)
{
    const auto folder = test::NewTestFolder("text-source-changed");
    const std::string text(100000, 'a');
    struct TCase {
        const char* Name;
        std::function<void(const std::filesystem::path&)> Change;
    };
    const std::vector<TCase> cases = {
        {"grown", [](const auto& AFile) { std::ofstream(AFile, std::ios::binary | std::ios::app) << "b"; }},
        {"shortened", [](const auto& AFile) { std::filesystem::resize_file(AFile, 10); }},
        {"rewritten to the same size",
         [&text](const auto& AFile) {
             WriteFile(AFile, std::string(text.size(), 'b'));
             // The size cannot show this change, and a quick rewrite may keep the same coarse file
             // time, so the modification time is set to one that surely differs.
             const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, AFile.c_str(), times, 0), 0);
         }},
    };
    for (const TCase& c : cases) {
        // With 0 the file changes before the stream has given out a byte; with 4096 the piece at
        // 10 has already gone out.
        for (const std::size_t readFirst : {std::size_t{0}, std::size_t{4096}}) {
            const auto file = WriteFile(folder / "a.txt", text);
            const std::shared_ptr<const TTextSource> source = TFileTextSource::OpenRegular(file);
            TSplicedTextStream stream(source, {{10, 0, "x"}});
            std::string head(readFirst, '\0');
            EXPECT_EQ(stream.Read(head.data(), head.size()), readFirst);
            c.Change(file);
            // The whole rest is read, since the refusal may come with any read up to the last.
            EXPECT_THROW(ReadInPieces(stream, 4096), EStreamError) << c.Name << " after " << readFirst;
            EXPECT_THROW(source->CheckUnchanged(), EStreamError) << c.Name;
        }
    }
}

// A null pointer means that something of another kind stands there, while a missing file throws,
// so a caller can tell the two apart.
TEST(TextSource, OnlyRegularFilesAreKept)
{
    EXPECT_EQ(TFileTextSource::OpenRegular("/dev/null"), nullptr);
    const auto folder = test::NewTestFolder("text-source-kinds");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(TFileTextSource::OpenRegular(folder / "fifo"), nullptr);  // without waiting for a writer
    EXPECT_EQ(TFileTextSource::OpenRegular(folder), nullptr);
    EXPECT_THROW(TFileTextSource::OpenRegular(folder / "missing.xml"), EStreamError);
    const auto empty = TFileTextSource::OpenRegular(WriteFile(folder / "empty.xml", ""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Size(), 0u);
    EXPECT_EQ(ReadAllText(*empty), "");

    // Output that goes to the file itself is seen, under any name.
    std::filesystem::create_hard_link(folder / "empty.xml", folder / "same.xml");
    // Both names lead to empty files, so the identity of the file must decide and not its content;
    // other.xml is created by the open below.
    for (const auto& [name, same] : {std::pair{"same.xml", true}, std::pair{"other.xml", false}}) {
        const int handle = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(empty->IsOpenAs(handle), same) << name;
        ::close(handle);
    }
}

}  // namespace
}  // namespace keurvink
