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
#include <sys/mount.h>
#include <unistd.h>

using namespace quorvane;
using namespace testing_support;

namespace {

QString FixturePath(const char* name)
{
    return QString::fromStdString(Fixture(name));
}

// Every path below the folders, with the bytes of each regular file.
using Snapshot = std::map<std::string, std::string>;

Snapshot TakeSnapshot(const std::vector<fs::path>& folders)
{
    Snapshot snapshot;
    for (const fs::path& folder : folders)
        for (const auto& item : fs::recursive_directory_iterator(folder))
            snapshot[item.path().string()] = item.is_regular_file() ? ReadText(item.path()) : "<not a file>";
    return snapshot;
}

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
    const QByteArray document(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    for (char c : document)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n')
            problem = QStringLiteral("control character 0x%1").arg(int(c), 2, 16, QLatin1Char('0'));
    if (document.contains("\xEF\xBF\xBE") || document.contains("\xEF\xBF\xBF"))
        problem = QStringLiteral("a noncharacter");
    QXmlStreamReader reader(document);
    QString title;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("title"))
            title = reader.readElementText();
    }
    if (reader.hasError())
        problem = reader.errorString();
    return title;
}

const std::string kOlderPackage = "an older package";

} // namespace

class BadInputTest : public QObject {
    Q_OBJECT

public:
    enum class Input { Copy, Directory, Unreadable, DeletedAfterChoosing };
    Q_ENUM(Input)
    enum class Output { OverOlderFile, MissingFolder, FullDisk, TheFont };
    Q_ENUM(Output)

private:
    std::unique_ptr<TempDir> root_;
    fs::path temporary_;
    std::string mounted_;
    int row_ = 0;

    QString temporaryLeftovers() const
    {
        QStringList names;
        for (const auto& item : fs::directory_iterator(temporary_))
            names << QString::fromStdString(item.path().filename().string());
        return names.join(QLatin1String(", "));
    }

private slots:
    void initTestCase()
    {
        qputenv("LC_ALL", "C");
        root_ = std::make_unique<TempDir>();
        // The staging directory goes to a temporary folder of our own, so
        // that anything left there shows.
        temporary_ = root_->path() / "tmp";
        fs::create_directory(temporary_);
        qputenv("TMPDIR", QFile::encodeName(QString::fromStdString(temporary_.string())));
    }

    void cleanup()
    {
        if (!mounted_.empty())
            ::umount2(mounted_.c_str(), MNT_DETACH);
        mounted_.clear();
    }

    void cleanupTestCase() { root_.reset(); }

    void badInput_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("source"); // the font the input is a copy of
        QTest::addColumn<Output>("output");
        QTest::addColumn<QString>("typedName"); // null: the field keeps the face name
        QTest::addColumn<QString>("chooseMessage"); // empty: none
        QTest::addColumn<QString>("faceName");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("proposedName"); // in the save dialog, when it opens
        QTest::addColumn<QString>("title"); // of the package's description, when written

        const QString failed = kRegistrationFailedMessage;
        const QString sample = QStringLiteral("Quorvane Sample");
        const QString none;
        using I = Input;
        using O = Output;
        // A file that is no font still counts as chosen and is packaged as it is.
        QTest::newRow("empty file") << I::Copy << FixturePath("empty.ttf") << O::OverOlderFile << none << failed
                                    << none << true << none << none;
        QTest::newRow("truncated font") << I::Copy << FixturePath("truncated.ttf") << O::OverOlderFile << none
                                        << failed << none << true << none << none;
        QTest::newRow("random bytes") << I::Copy << FixturePath("random.ttf") << O::OverOlderFile << none << failed
                                      << none << true << none << none;
        QTest::newRow("a directory") << I::Directory << none << O::OverOlderFile << none << failed << none << false
                                     << none << none;
        QTest::newRow("unreadable file") << I::Unreadable << FixturePath("names.ttf") << O::OverOlderFile << none
                                         << failed << none << false << none << none;
        QTest::newRow("deleted after choosing") << I::DeletedAfterChoosing << FixturePath("names.ttf")
                                                << O::OverOlderFile << none << none << sample << false << none << none;
        QTest::newRow("collection of 23 fonts") << I::Copy << FixturePath("many.ttc") << O::OverOlderFile << none
                                                << none << QStringLiteral("Face 01") << true
                                                << QStringLiteral("Face 01") << QStringLiteral("Face 01");
        QTest::newRow("face name with slash and controls")
            << I::Copy << FixturePath("odd_name.ttf") << O::OverOlderFile << none << none
            << QStringLiteral("Odd/Name\x01\x1b\x0b" "End") << true << QStringLiteral("Odd_Name___End")
            << QStringLiteral("Odd/NameEnd");
        QTest::newRow("name XML forbids") << I::Copy << FixturePath("names.ttf") << O::OverOlderFile
                                          << (QStringLiteral("Typed\x01Name\x0b") + QChar(0xFFFE) + "!") << none
                                          << sample << true << sample << QStringLiteral("TypedName!");
        QTest::newRow("output folder missing") << I::Copy << FixturePath("names.ttf") << O::MissingFolder << none
                                               << none << sample << false << sample << none;
        QTest::newRow("full disk") << I::Copy << QStringLiteral(WQY_MICROHEI) << O::FullDisk << none << none
                                   << QStringLiteral("WenQuanYi Micro Hei") << false
                                   << QStringLiteral("WenQuanYi Micro Hei") << none;
        QTest::newRow("output is the font") << I::Copy << FixturePath("names.ttf") << O::TheFont << none << none
                                            << sample << false << sample << none;
    }

    void badInput()
    {
        QFETCH(Input, input);
        QFETCH(QString, source);
        QFETCH(Output, output);
        QFETCH(QString, typedName);
        QFETCH(QString, chooseMessage);
        QFETCH(QString, faceName);
        QFETCH(bool, written);
        QFETCH(QString, proposedName);
        QFETCH(QString, title);

        const fs::path home = root_->path() / ("home" + std::to_string(++row_));
        fs::create_directory(home);
        std::vector<fs::path> userFolders{home};

        fs::path font = home / "font.ttf";
        switch (input) {
        case Input::Copy:
        case Input::DeletedAfterChoosing:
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
                fs::permissions(font, fs::perms::none);
            }
            break;
        }

        fs::path package = home / "keep.mtz";
        switch (output) {
        case Output::OverOlderFile:
            WriteAll(package, kOlderPackage);
            break;
        case Output::MissingFolder:
            package = home / "no" / "such" / "out.mtz";
            break;
        case Output::FullDisk: {
            const fs::path disk = root_->path() / ("disk" + std::to_string(row_));
            fs::create_directory(disk);
            if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
                QSKIP("mounting a small tmpfs needs root");
            mounted_ = disk.string();
            package = disk / "keep.mtz";
            WriteAll(package, kOlderPackage);
            userFolders.push_back(disk);
            break;
        }
        case Output::TheFont:
            package = font;
            break;
        }
        const QString fontPath = QString::fromStdString(font.string());

        ChosenFont chosen;
        ScriptedInteraction script;
        auto window = std::make_unique<MainWindow>(chosen, script);

        script.fileAnswers.push_back(fontPath);
        window->OnSelectFontClicked();
        std::vector<ScriptedInteraction::Message> expected;
        if (!chooseMessage.isEmpty())
            expected.push_back({chooseMessage, kMessageOk, kDefaultCaption});
        QCOMPARE(script.shownMessages.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(script.shownMessages[i].text, expected[i].text);
            QCOMPARE(script.shownMessages[i].flags, expected[i].flags);
            QCOMPARE(script.shownMessages[i].caption, expected[i].caption);
        }
        QCOMPARE(chosen.FontPath, fontPath);
        QCOMPARE(chosen.FaceName, faceName);

        if (input == Input::DeletedAfterChoosing)
            fs::remove(font);
        if (!typedName.isNull())
            window->编辑框_字体名称->setText(typedName);
        const std::vector<std::uint8_t> fontBytes = written ? ReadAll(font) : std::vector<std::uint8_t>{};
        const Snapshot before = TakeSnapshot(userFolders);

        script.fileAnswers.push_back(QString::fromStdString(package.string()));
        window->OnGeneratePackageClicked();
        QCOMPARE(script.shownMessages.size(), expected.size() + 1);
        QCOMPARE(script.shownMessages.back().text, written ? kPackageWrittenMessage : kPackageFailedMessage);
        QCOMPARE(script.shownMessages.back().flags, kMessageInformation);
        QCOMPARE(window->lastError().isEmpty(), written);
        if (written)
            QCOMPARE(script.shownDialogs.size(), std::size_t(2));
        if (script.shownDialogs.size() == 2)
            QCOMPARE(script.shownFileNames[1], proposedName);

        Snapshot after = TakeSnapshot(userFolders);
        Snapshot unchanged = before;
        if (written) {
            QVERIFY(after.contains(package.string()));
            const std::string& bytes = after[package.string()];
            const ZipArchiveView view = ParseZip(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            QCOMPARE(Names(view), (std::vector<std::string>{"description.xml", "fonts/", "fonts/Arial.ttf", "preview/",
                                                             "preview/preview_fonts_0.jpg",
                                                             "preview/preview_fonts_small_0.jpg"}));
            QVERIFY(view.entries[2].content == fontBytes);
            QString problem;
            QCOMPARE(DescriptionTitle(view.entries[0].content, problem), title);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            after.erase(package.string());
            unchanged.erase(package.string());
        }
        QVERIFY2(after == unchanged, qPrintable(Differences(unchanged, after)));

        window.reset();
        const QString leftovers = temporaryLeftovers();
        QVERIFY2(leftovers.isEmpty(), qPrintable("left in the temporary folder: " + leftovers));
    }
};

QTEST_MAIN(BadInputTest)
#include "bad_input_test.moc"
