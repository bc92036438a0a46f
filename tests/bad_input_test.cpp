// Bad input through the real window: every case ends in a clear message,
// and nothing of the user's is lost or left behind, beside the package or in
// the temporary folder.

#include "app/interaction.h"
#include "app/main_window.h"
#include "test_support.h"
#include "zip_reader.h"

#include <QLineEdit>
#include <QXmlStreamReader>
#include <QtTest>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;
using namespace testing_support;

namespace {

// Turns the std::string path that Fixture gives into a QString, so that it fits the QString
// columns of the data table.
QString FixturePath(const char* name)
{
    return QString::fromStdString(Fixture(name));
}



// Every path below the folders, with the bytes of each regular file.
using Snapshot = std::map<std::string, std::string>;

// Records each path under the given folders, following subfolders and skipping any it may not
// enter. Regular files are stored with their bytes and anything else with a marker. A file over 64
// MiB (64u << 20 = 67108864 bytes) is stored by size alone. The 5 GiB sparse file of the Huge case
// is therefore compared as "<5368709120 bytes>" and never read.
Snapshot TakeSnapshot(const std::vector<fs::path>& folders)
{
    Snapshot snapshot;
    for (const fs::path& folder : folders)
        for (const auto& item : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
            // operator[] creates the entry before its state is set, so folders, FIFOs and links
            // also appear in the snapshot, and Differences reports them when they come or go.
            std::string& state = snapshot[item.path().string()];
            if (!item.is_regular_file())
                state = "<not a file>";
            else if (item.file_size() > (64u << 20)) // a sparse giant
                state = "<" + std::to_string(item.file_size()) + " bytes>";
            else
                state = ReadText(item.path());
        }
    return snapshot;
}

// Builds the failure message for the final snapshot comparison. Each path is named once as "gone",
// "changed" or "new", and the result is empty only when the two maps are equal. Because std::map
// is sorted, the paths appear in order within each group.
QString Differences(const Snapshot& before, const Snapshot& after)
{
    QStringList lines;
    for (const auto& [path, bytes] : before) {
        auto found = after.find(path);
        if (found == after.end())
            lines << "gone: " + QString::fromStdString(path);
        else if (found->second != bytes)
            lines << "changed: " + QString::fromStdString(path);
    }
    for (const auto& [path, bytes] : after)
        if (!before.contains(path))
            lines << "new: " + QString::fromStdString(path);
    return lines.join(QLatin1String("; "));
}

// The title of a description; problem says why the document is not one
// we accept.
QString DescriptionTitle(const std::vector<std::uint8_t>& bytes, QString& problem)
{
    // Wraps the raw bytes of the description entry, so that they can be scanned byte by byte and
    // then parsed as XML.
    const QByteArray document(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    // Every C0 control except CR and LF is flagged, tab included. Each hit overwrites problem, so
    // only the last one is named, e.g. a 0x01 gives "control character 0x01".
    for (char c : document)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n')
            problem = QStringLiteral("control character 0x%1").arg(int(c), 2, 16, QLatin1Char('0'));
    // These are the UTF-8 forms of U+FFFE and U+FFFF, which may appear in neither a face name nor
    // a typed name once written.
    if (document.contains("\xEF\xBF\xBE") || document.contains("\xEF\xBF\xBF"))
        problem = QStringLiteral("a noncharacter");
    QXmlStreamReader reader(document);
    QString title;
    // The text of the last title element anywhere in the document wins. The title stays null when
    // none is found, which is what the rows with a null title expect.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("title"))
            title = reader.readElementText();
    }
    // A parse error is checked last, so its message replaces any control or noncharacter problem
    // found before.
    if (reader.hasError())
        problem = reader.errorString();
    return title;
}

// Bytes placed at the package path before a failing attempt. The snapshots then show whether that
// older file was kept byte for byte.
const std::string kOlderPackage = "an older package";

} // namespace

// A data-driven test: badInput_data gives one row per bad input or bad destination, and badInput
// runs each row through a real MainWindow answered by a script.
class BadInputTest : public QObject {
    Q_OBJECT

public:
    // How the file handed to the font dialog is prepared.
    enum class Input {
        Copy,
        Directory,
        Unreadable,
        DeletedAfterChoosing,
        CutShortAfterChoosing,
        UnenterableFolder,
        Huge,
        NotUtf8Name,
        ColonName,
    };
    Q_ENUM(Input)
    enum class Output {
        OverOlderFile,
        MissingFolder,
        FullDisk,
        FullTemporaryFolder,
        TheFont,
        Fifo,
        Folder,
        LinkToFolder,
        LongName,
        NotUtf8Name,
    };
    Q_ENUM(Output)

private:
    // Holds every home folder and small disk of the run, and is dropped only in cleanupTestCase.
    std::unique_ptr<TempDir> root_;
    // The TMPDIR for the whole run. After each row it must be empty.
    fs::path temporary_;
    // Keeps each mounted small disk alive while its row runs. cleanup clears it after every row.
    std::vector<std::unique_ptr<SmallDisk>> disks_;
    // Incremented at the start of each row, so the third row uses "home3", "disk3" or "tmp3" and
    // no row reuses another's folder.
    int row_ = 0;

    // Names the entries directly inside temporary_, joined by commas. An empty result means no
    // staged file outlived the window.
    QString temporaryLeftovers() const
    {
        QStringList names;
        for (const auto& item : fs::directory_iterator(temporary_))
            names << QString::fromStdString(item.path().filename().string());
        return names.join(QLatin1String(", "));
    }

    // A small file system of its own, or why the case cannot run.
    std::optional<fs::path> smallDisk(const std::string& name)
    {
        // The row number is part of the mount point, so every row gets a fresh one-megabyte file
        // system.
        auto disk = std::make_unique<SmallDisk>(root_->path() / (name + std::to_string(row_)), "1m");
        // When mounting fails, the unique_ptr drops the disk, and nullopt lets the caller skip the
        // row.
        if (!disk->mounted())
            return std::nullopt;
        disks_.push_back(std::move(disk));
        return disks_.back()->path();
    }

private slots:
    void initTestCase()
    {
        // The why column matches system error text such as "No space left on device" and
        // "Permission denied", and the C locale fixes that text.
        qputenv("LC_ALL", "C");
        root_ = std::make_unique<TempDir>();
        // The staging directory goes to a temporary folder of our own, so
        // that anything left there shows.
        temporary_ = root_->path() / "tmp";
        fs::create_directory(temporary_);
        // Encoded with QFile::encodeName, so the path reaches the environment in the local 8-bit
        // form that file names use.
        qputenv("TMPDIR", QFile::encodeName(QString::fromStdString(temporary_.string())));
    }

    // Runs after every row. It moves out of the home that the ColonName case entered, undoes the
    // TMPDIR switch of the FullTemporaryFolder case, and releases that row's small disks.
    void cleanup()
    {
        fs::current_path(root_->path());
        qputenv("TMPDIR", QFile::encodeName(QString::fromStdString(temporary_.string())));
        disks_.clear();
    }

    void cleanupTestCase() { root_.reset(); }

    void badInput_data()
    {
        // Ten columns, fetched in the same order by badInput.
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("source"); // the font the input is a copy of
        QTest::addColumn<Output>("output");
        QTest::addColumn<QString>("typedName"); // null: the field keeps the face name
        QTest::addColumn<bool>("refusedWhenChosen"); // "失败啊", with why
        QTest::addColumn<QString>("faceName");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("proposedName"); // in the save dialog, when it opens
        QTest::addColumn<QString>("title"); // of the package's description, when written
        QTest::addColumn<QString>("why"); // part of the reason given, when not written

        const QString sample = QStringLiteral("Quorvane Sample");
        const QString none;
        const QString wqy = QStringLiteral("WenQuanYi Micro Hei");
        using I = Input;
        using O = Output;
        // Files the check refuses are refused when chosen and again when
        // generating: no package is made of them.
        QTest::newRow("empty file") << I::Copy << FixturePath("empty.ttf") << O::OverOlderFile << none << true
                                    << none << false << none << none << QStringLiteral("empty");
        QTest::newRow("first bytes only") << I::Copy << FixturePath("truncated.ttf") << O::OverOlderFile << none
                                          << true << none << false << none << none << QStringLiteral("font.ttf");
        QTest::newRow("cut short") << I::Copy << FixturePath("cut_short.ttf") << O::OverOlderFile << none << true
                                   << none << false << none << none << QStringLiteral("cut short");
        QTest::newRow("random bytes") << I::Copy << FixturePath("random.ttf") << O::OverOlderFile << none << true
                                      << none << false << none << none << QStringLiteral("not a TrueType");
        QTest::newRow("WOFF") << I::Copy << FixturePath("names.woff") << O::OverOlderFile << none << true << none
                              << false << none << none << QStringLiteral("WOFF");
        QTest::newRow("WOFF2") << I::Copy << FixturePath("names.woff2") << O::OverOlderFile << none << true << none
                               << false << none << none << QStringLiteral("WOFF");
        QTest::newRow("BDF") << I::Copy << FixturePath("latin1.bdf") << O::OverOlderFile << none << true << none
                             << false << none << none << QStringLiteral("BDF");
        QTest::newRow("PCF") << I::Copy << FixturePath("bitmap.pcf") << O::OverOlderFile << none << true << none
                             << false << none << none << QStringLiteral("PCF");
        QTest::newRow("Type 1") << I::Copy << FixturePath("type1.pfb") << O::OverOlderFile << none << true << none
                                << false << none << none << QStringLiteral("Type 1");
        QTest::newRow("a directory") << I::Directory << none << O::OverOlderFile << none << true << none << false
                                     << none << none << QStringLiteral("folder");
        QTest::newRow("unreadable file") << I::Unreadable << FixturePath("names.ttf") << O::OverOlderFile << none
                                         << true << none << false << none << none << none;
        QTest::newRow("folder that cannot be entered")
            << I::UnenterableFolder << FixturePath("names.ttf") << O::OverOlderFile << none << true << none << false
            << none << none << QStringLiteral("Permission denied");
        // The file claims 5 GiB, and the reason must mention the 4 GiB limit.
        QTest::newRow("over 4 GiB") << I::Huge << none << O::OverOlderFile << none << true << none << false << none
                                    << none << QStringLiteral("4 GiB");
        // The file changes after it was chosen: what the window showed is no
        // longer what the package would hold.
        QTest::newRow("deleted after choosing") << I::DeletedAfterChoosing << FixturePath("names.ttf")
                                                << O::OverOlderFile << none << false << sample << false << none
                                                << none << QStringLiteral("no such file");
        QTest::newRow("cut short after choosing") << I::CutShortAfterChoosing << QStringLiteral(WQY_MICROHEI)
                                                  << O::OverOlderFile << none << false << wqy << false << none
                                                  << none << QStringLiteral("font.ttf");
        // No family name is still accepted and written. With a null face name, the proposed name
        // and the title are expected null as well.
        QTest::newRow("no family name") << I::Copy << FixturePath("no_family.ttf") << O::OverOlderFile << none
                                        << false << none << true << none << none << none;
        // From a collection, the first face is the one taken, and it gives both the save name and
        // the title.
        QTest::newRow("collection of 23 fonts") << I::Copy << FixturePath("many.ttc") << O::OverOlderFile << none
                                                << false << QStringLiteral("Face 01") << true
                                                << QStringLiteral("Face 01") << QStringLiteral("Face 01") << none;
        // The literal is split after \x0b because "\x0bEnd" would read E as part of the hex
        // escape. In the save name the slash and each of the three controls become underscores
        // ("Odd_Name___End"), while the title keeps the slash and drops the controls
        // ("Odd/NameEnd").
        QTest::newRow("face name with slash and controls")
            << I::Copy << FixturePath("odd_name.ttf") << O::OverOlderFile << none << false
            << QStringLiteral("Odd/Name\x01\x1b\x0b" "End") << true << QStringLiteral("Odd_Name___End")
            << QStringLiteral("Odd/NameEnd") << none;
        // The typed name loses its two controls and its U+FFFE in the title ("TypedName!"), while
        // the proposed file name still comes from the face name.
        QTest::newRow("name XML forbids") << I::Copy << FixturePath("names.ttf") << O::OverOlderFile
                                          << (QStringLiteral("Typed\x01Name\x0b") + QChar(0xFFFE) + "!") << false
                                          << sample << true << sample << QStringLiteral("TypedName!") << none;
        QTest::newRow("font name not UTF-8") << I::NotUtf8Name << FixturePath("names.ttf") << O::OverOlderFile
                                             << none << false << sample << true << sample << sample << none;
        QTest::newRow("font name starting with a colon") << I::ColonName << FixturePath("names.ttf")
                                                         << O::OverOlderFile << none << false << sample << true
                                                         << sample << sample << none;
        QTest::newRow("output folder missing") << I::Copy << FixturePath("names.ttf") << O::MissingFolder << none
                                               << false << sample << false << sample << none
                                               << QStringLiteral("out.mtz");
        QTest::newRow("output is a FIFO") << I::Copy << FixturePath("names.ttf") << O::Fifo << none << false
                                          << sample << false << sample << none << QStringLiteral("named pipe");
        QTest::newRow("output is a folder") << I::Copy << FixturePath("names.ttf") << O::Folder << none << false
                                            << sample << false << sample << none << QStringLiteral("folder");
        QTest::newRow("output links to a folder") << I::Copy << FixturePath("names.ttf") << O::LinkToFolder << none
                                                  << false << sample << false << sample << none
                                                  << QStringLiteral("folder");
        // 251 'p' characters plus ".mtz" make a name of exactly 255 bytes, which must still be
        // written.
        QTest::newRow("output name of 255 bytes") << I::Copy << FixturePath("names.ttf") << O::LongName << none
                                                  << false << sample << true << sample << sample << none;
        QTest::newRow("output name not UTF-8") << I::Copy << FixturePath("names.ttf") << O::NotUtf8Name << none
                                               << false << sample << true << sample << sample << none;
        QTest::newRow("full disk") << I::Copy << QStringLiteral(WQY_MICROHEI) << O::FullDisk << none << false << wqy
                                   << false << wqy << none << QStringLiteral("No space left on device");
        QTest::newRow("full temporary folder") << I::Copy << QStringLiteral(WQY_MICROHEI) << O::FullTemporaryFolder
                                               << none << false << wqy << false << none << none
                                               << QStringLiteral("No space left on device");
        // The package path is the chosen font itself. The expected reason names "font.ttf", and
        // the font must be left as it was.
        QTest::newRow("output is the font") << I::Copy << FixturePath("names.ttf") << O::TheFont << none << false
                                            << sample << false << sample << none << QStringLiteral("font.ttf");
    }

    // Builds a fresh home, prepares the input and the output, chooses the font through the window
    // and checks that step. It then applies any change made after choosing, generates with the
    // save answer, and checks the message, the zip, the user's folders and the temporary folder.
    void badInput()
    {
        QFETCH(Input, input);
        QFETCH(QString, source);
        QFETCH(Output, output);
        QFETCH(QString, typedName);
        QFETCH(bool, refusedWhenChosen);
        QFETCH(QString, faceName);
        QFETCH(bool, written);
        QFETCH(QString, proposedName);
        QFETCH(QString, title);
        QFETCH(QString, why);

        // The increment comes first, so the first row uses "home1", the same number smallDisk
        // later appends.
        const fs::path home = root_->path() / ("home" + std::to_string(++row_));
        fs::create_directory(home);
        // Folders whose contents must stay exactly as they were, apart from a package that was
        // written.
        std::vector<fs::path> userFolders{home};

        fs::path font = home / "font.ttf";
        switch (input) {
        case Input::Copy:
        case Input::DeletedAfterChoosing:
        case Input::CutShortAfterChoosing:
            fs::copy_file(source.toStdString(), font);
            break;
        case Input::Directory:
            fs::create_directory(font);
            break;
        case Input::Unreadable:
            // Root reads through any permission; this file fails every read.
            if (::geteuid() == 0) {
                font = "/proc/self/mem";
            } else {
                fs::copy_file(source.toStdString(), font);
                // With every permission bit cleared, a user other than root cannot open the copy
                // for reading.
                fs::permissions(font, fs::perms::none);
            }
            break;
        case Input::UnenterableFolder:
            if (::geteuid() == 0)
                QSKIP("root enters every folder");
            fs::create_directory(home / "locked");
            font = home / "locked" / "font.ttf";
            fs::copy_file(source.toStdString(), font);
            // Read without execute lets the folder be listed, but no path inside it can be opened.
            // The owner's rights come back before the temporary folder is checked, so root_ can be
            // removed later.
            fs::permissions(home / "locked", fs::perms::owner_read);
            break;
        case Input::Huge:
            // Sparse: it takes no room, but says it is 5 GiB.
            WriteAll(font, std::string("\0\1\0\0", 4));
            // 5ull << 30 is 5368709120 bytes. The four bytes written first are all the data the
            // file holds.
            fs::resize_file(font, 5ull << 30);
            break;
        case Input::NotUtf8Name:
            // The bytes 0xFF and 0xFE cannot occur in UTF-8, so the path is not valid UTF-8.
            font = home / "font\xff\xfe.ttf";
            fs::copy_file(source.toStdString(), font);
            break;
        case Input::ColonName:
            font = ":font.ttf"; // relative, in the current folder
            // A relative path that begins with a colon is looked up in the current folder, which
            // cleanup resets.
            fs::current_path(home);
            fs::copy_file(source.toStdString(), home / ":font.ttf");
            break;
        }

        // The default destination. For OverOlderFile it already holds kOlderPackage.
        fs::path package = home / "keep.mtz";
        std::optional<fs::path> fullTemporary; // where the package is staged, once the font is chosen
        switch (output) {
        case Output::OverOlderFile:
            WriteAll(package, kOlderPackage);
            break;
        case Output::MissingFolder:
            package = home / "no" / "such" / "out.mtz";
            break;
        case Output::FullDisk: {
            const auto disk = smallDisk("disk");
            if (!disk)
                QSKIP("mounting a small tmpfs needs root");
            package = *disk / "keep.mtz";
            WriteAll(package, kOlderPackage);
            userFolders.push_back(*disk);
            break;
        }
        case Output::FullTemporaryFolder: {
            // TMPDIR points here only after the font is chosen, so choosing still uses the normal
            // temporary folder.
            fullTemporary = smallDisk("tmp");
            if (!fullTemporary)
                QSKIP("mounting a small tmpfs needs root");
            WriteAll(package, kOlderPackage);
            break;
        }
        case Output::TheFont:
            package = font;
            break;
        case Output::Fifo:
            package = home / "fifo.mtz";
            // Mode 0600, and QVERIFY stops the row if the FIFO cannot be made.
            QVERIFY(::mkfifo(package.c_str(), 0600) == 0);
            break;
        case Output::Folder:
            package = home / "folder.mtz";
            fs::create_directory(package);
            break;
        case Output::LinkToFolder:
            fs::create_directory(home / "elsewhere");
            package = home / "link.mtz";
            // The package path is a link, and the folder it leads to lies inside home, so the
            // snapshot sees both.
            fs::create_directory_symlink(home / "elsewhere", package);
            break;
        case Output::LongName:
            package = home / (std::string(251, 'p') + ".mtz");
            break;
        case Output::NotUtf8Name:
            package = home / "out\xff.mtz";
            break;
        }
        const std::string fontPath = font.string();

        ChosenFont chosen;
        ScriptedInteraction script;
        auto window = std::make_unique<MainWindow>(chosen, script);

        // The script answers the dialogs from fileAnswers in order: this one is for the font
        // dialog, the later one for the save dialog.
        script.fileAnswers.push_back(fontPath);
        const Outcome chosenOutcome = window->OnSelectFontClicked();
        // A refused choice must show exactly one message, and an accepted one none.
        QCOMPARE(chosenOutcome.done(), !refusedWhenChosen);
        QCOMPARE(script.shownMessages.size(), std::size_t(refusedWhenChosen ? 1 : 0));
        if (refusedWhenChosen) {
            QCOMPARE(script.shownMessages[0].text, kRegistrationFailedMessage);
            QCOMPARE(script.shownMessages[0].style, MessageStyle::Plain);
            QCOMPARE(script.shownMessages[0].caption, kDefaultCaption);
            QCOMPARE(script.shownMessages[0].detail, QString::fromStdString(chosenOutcome.reason));
            QVERIFY2(script.shownMessages[0].detail.contains(why), qPrintable(script.shownMessages[0].detail));
        }
        // The path is recorded whether or not the choice was refused. The face name stays null
        // when it was.
        QCOMPARE(chosen.FontPath, fontPath);
        QCOMPARE(chosen.FaceName, faceName);

        if (input == Input::DeletedAfterChoosing)
            fs::remove(font);
        if (input == Input::CutShortAfterChoosing) {
            // Halving the size, e.g. 1000 bytes to 500, keeps the start of the file but cuts off
            // what the package would need.
            fs::resize_file(font, fs::file_size(font) / 2);
            // The previews still draw, from the program's own copy.
            QVERIFY(window->RenderPreview(LargePreview));
        }
        // A null typedName leaves the name field with the face name it was given.
        if (!typedName.isNull())
            window->typeFontName(typedName);
        if (fullTemporary)
            qputenv("TMPDIR", QFile::encodeName(QString::fromStdString(fullTemporary->string())));
        // Read before generating, because in the TheFont case the destination is the font itself.
        // When nothing is expected to be written, the bytes are never compared.
        const std::vector<std::uint8_t> fontBytes = written ? ReadAll(font) : std::vector<std::uint8_t>{};
        // Taken after all setup, so only what generating does shows in the comparison.
        const Snapshot before = TakeSnapshot(userFolders);

        script.fileAnswers.push_back(package.string());
        const std::size_t shownBefore = script.shownMessages.size();
        const Outcome made = window->OnGeneratePackageClicked();
        QCOMPARE(made.done(), written);
        // Whatever the outcome, generating adds exactly one message.
        QCOMPARE(script.shownMessages.size(), shownBefore + 1);
        QCOMPARE(script.shownMessages.back().text, written ? kPackageWrittenMessage : kPackageFailedMessage);
        QCOMPARE(script.shownMessages.back().style, MessageStyle::Information);
        QCOMPARE(script.shownMessages.back().detail, QString::fromStdString(made.reason));
        if (!written) {
            // Why, naming the user's file and never a staging path.
            QVERIFY2(!made.reason.empty() && QString::fromStdString(made.reason).contains(why),
                     made.reason.c_str());
            QVERIFY2(made.reason.find(fontPath) != std::string::npos
                         || made.reason.find(package.string()) != std::string::npos,
                     made.reason.c_str());
            // A directory named "quorvane-" followed by six letters or digits must not appear in
            // the reason.
            QVERIFY2(!std::regex_search(made.reason, std::regex("/quorvane-[A-Za-z0-9]{6}/")), made.reason.c_str());
        }
        // A written package means both the open and the save dialog were shown. The second
        // dialog's proposed name is checked whenever it opened.
        if (written)
            QCOMPARE(script.shownDialogs.size(), std::size_t(2));
        if (script.shownDialogs.size() == 2)
            QCOMPARE(script.shownFileNames[1], proposedName);

        Snapshot after = TakeSnapshot(userFolders);
        // Starts as a copy of before. When the package is written, its path is removed from both
        // maps, so the package may change while every other path must match.
        Snapshot unchanged = before;
        if (written) {
            QVERIFY(after.contains(package.string()));
            const std::string& bytes = after[package.string()];
            const ZipArchiveView view = ParseZip(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            // The font is always stored as fonts/Arial.ttf, third in order, whatever the user's
            // file was called. The description is first.
            QCOMPARE(Names(view), (std::vector<std::string>{"description.xml", "fonts/", "fonts/Arial.ttf", "preview/",
                                                             "preview/preview_fonts_0.jpg",
                                                             "preview/preview_fonts_small_0.jpg"}));
            QVERIFY(view.entries[2].content == fontBytes);
            QString problem;
            QCOMPARE(DescriptionTitle(view.entries[0].content, problem), title);
            // An empty problem means the description parsed, with no forbidden control or
            // noncharacter.
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            // For OverOlderFile this drops the replaced older package from the comparison.
            after.erase(package.string());
            unchanged.erase(package.string());
        }
        // For a failure, this also proves the older package kept its bytes.
        QVERIFY2(after == unchanged, qPrintable(Differences(unchanged, after)));

        // The window is destroyed before the temporary folder is checked, so the check covers what
        // outlives it.
        window.reset();
        if (input == Input::UnenterableFolder)
            fs::permissions(home / "locked", fs::perms::owner_all);
        const QString leftovers = temporaryLeftovers();
        QVERIFY2(leftovers.isEmpty(), qPrintable("left in the temporary folder: " + leftovers));
        if (fullTemporary)
            QVERIFY2(fs::is_empty(*fullTemporary), "left in the full temporary folder");
    }
};

// The moc include supplies the code that Q_OBJECT and Q_ENUM need in this single file.
QTEST_MAIN(BadInputTest)
#include "bad_input_test.moc"
