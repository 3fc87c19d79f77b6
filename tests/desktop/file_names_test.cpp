// File names are bytes: a name with a backslash, a colon, a space or bytes that are not UTF-8
// opens, enlarges and saves like any other, in the window (its file dialogs, drops and Qt's own
// dialog) and in vastelle-cli, and the proposed names keep it whole.
#include "app/vastelle_dlg.h"
#include "platform/codepage.h"
#include "platform/mfc.h"
#include "tests/support/cstring_print.h"
#include "tests/support/vtest.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct NameCase {
    const char* file;
    const char* proposal; // what Save As proposes with FSRCNN ×4
};
const NameCase kNames[] = {
    {"a\\b.png", "a\\b_FSRCNN_x4.png"},
    {"x:y.png", "x:y_FSRCNN_x4.png"},
    {"caf\xE9 \xFF.png", "caf\xE9 \xFF_FSRCNN_x4.png"}, // Latin-1, not UTF-8
    {"two  words.png", "two  words_FSRCNN_x4.png"},
};

CString Text(HWND window) {
    WCHAR buffer[1024];
    GetWindowTextW(window, buffer, 1024);
    return CString(buffer);
}

class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "names-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // A small photograph-like image under exactly these bytes.
    fs::path WriteImage(const std::string& name) const {
        cv::Mat image(12, 16, CV_8UC3);
        cv::randu(image, 0, 255);
        cv::GaussianBlur(image, image, cv::Size(3, 3), 1.0);
        std::vector<uchar> png;
        cv::imencode(".png", image, png);
        fs::path file = path / name;
        FILE* out = std::fopen(file.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        if (out) {
            std::fwrite(png.data(), 1, png.size(), out);
            std::fclose(out);
        }
        return file;
    }
    fs::path path;
};

// The main dialog, headless; it runs beside the dialog tests, whose models/ holds the networks.
class WindowFileNames : public ::testing::Test {
protected:
    void SetUp() override {
        vtest::TakeMessageBoxes();
        vtest::TakeFileDialogs();
        ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
    }
    void TearDown() override {
        if (dialog.m_hWnd)
            dialog.DestroyWindow();
        vtest::PumpMessages();
    }
    HWND Item(int id) { return ::GetDlgItem(dialog.m_hWnd, id); }
    void Click(int id) { dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    Folder folder;
    CVastelleDlg dialog;
};

TEST_F(WindowFileNames, OpenUpscaleAndSaveKeepTheBytes) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.file);
        fs::path source = folder.WriteImage(c.file);
        CString shown = CString(u"Vastelle \u2014 ") + WidePath(c.file);

        // Dropped from the file manager, then chosen in the file dialog.
        dialog.SetWindowText(u"Vastelle");
        vtest::DropFiles(dialog.m_hWnd, {WidePath(source.string()).Str()});
        EXPECT_EQ(Text(dialog.m_hWnd), shown);
        dialog.SetWindowText(u"Vastelle");
        vtest::QueueFileDialogAnswer(WidePath(source.string()).Str());
        Click(IDC_OPEN_IMAGE);
        EXPECT_EQ(Text(dialog.m_hWnd), shown);
        EXPECT_TRUE(vtest::TakeMessageBoxes().empty());

        Click(IDC_UPSCALE);
        ASSERT_TRUE(
            vtest::PumpMessagesUntil([&] { return IsWindowEnabled(Item(IDC_SAVE_AS)); }, 60000));

        // The proposal, as typed back by the user, lands under its exact bytes.
        vtest::TakeFileDialogs();
        vtest::QueueFileDialogAnswer(WidePath(c.proposal).Str());
        Click(IDC_SAVE_AS);
        auto dialogs = vtest::TakeFileDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(CString(dialogs[0].fileName), WidePath(c.proposal));
        EXPECT_EQ(CString(dialogs[0].initialDir), WidePath(folder.path.string()));
        fs::path saved = folder.path / c.proposal;
        EXPECT_EQ(cv::imread(saved.string()).cols, 64);
        EXPECT_EQ(Text(Item(IDC_STATUS)), CString(u"Saved ") + WidePath(saved.string()));
        EXPECT_TRUE(vtest::TakeMessageBoxes().empty());
    }
}

// Qt's own dialog lists a name that is not UTF-8 with U+FFFD; choosing it opens the real file,
// a proposal keeps its bytes, and replacing such a file still asks first.
class QtDialogFileNames : public ::testing::Test {
protected:
    void SetUp() override {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        vtest::RemoveTestModalHost();
    }
    void TearDown() override { vtest::InstallTestModalHost(); }

    // Types `name` into the dialog once it is up and presses its default button; a question that
    // comes is answered with `answer`, and a dialog still open after that is cancelled.
    INT_PTR Run(CFileDialog& dialog, const QString& name,
                QMessageBox::StandardButton answer = QMessageBox::NoButton) {
        bool typed = false;
        int pending = 0;
        std::function<void()> poll;
        auto later = [&] {
            ++pending;
            QTimer::singleShot(10, [&] {
                --pending;
                poll();
            });
        };
        poll = [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                asked = box->text();
                QAbstractButton* button = box->button(answer);
                later();
                (button ? button : box->buttons().first())->click();
                return;
            }
            auto* shown = qobject_cast<QFileDialog*>(modal);
            if (!shown) {
                if (!typed)
                    later();
                return;
            }
            if (typed) {
                shown->reject();
                return;
            }
            typed = true;
            shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
            later();
            static_cast<QDialog*>(shown)->accept(); // as its default button does
        };
        later();
        INT_PTR result = dialog.DoModal();
        vtest::PumpMessagesUntil([&] { return pending == 0; });
        return result;
    }

    Folder folder;
    QString asked;
};

TEST_F(QtDialogFileNames, NamesThatAreNotUtf8OpenAndSave) {
    const std::string name = "caf\xE9.png";
    folder.WriteImage(name);
    std::u16string initialDir = WidePath(folder.path.string()).Str();

    CFileDialog open(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, u"Images|*.png||");
    open.m_ofn.lpstrInitialDir = initialDir.c_str();
    ASSERT_EQ(Run(open, QFile::decodeName(QByteArray::fromStdString(name))), IDOK);
    EXPECT_EQ(NativePath(open.GetPathName()), (folder.path / name).string());

    const std::string proposal = "caf\xE9_FSRCNN_x4.png";
    CFileDialog save(FALSE, u"png", WidePath(proposal), OFN_OVERWRITEPROMPT, u"PNG|*.png||");
    save.m_ofn.lpstrInitialDir = initialDir.c_str();
    ASSERT_EQ(Run(save, QString::fromStdU16String(WidePath(proposal).Str())), IDOK);
    EXPECT_EQ(NativePath(save.GetPathName()), (folder.path / proposal).string());
    EXPECT_TRUE(asked.isEmpty());

    // Qt cannot see that the file exists; the question still comes, and No keeps it.
    folder.WriteImage(proposal);
    CFileDialog again(FALSE, u"png", WidePath(proposal), OFN_OVERWRITEPROMPT, u"PNG|*.png||");
    again.m_ofn.lpstrInitialDir = initialDir.c_str();
    EXPECT_EQ(Run(again, QString::fromStdU16String(WidePath(proposal).Str()), QMessageBox::No),
              IDCANCEL);
    EXPECT_TRUE(asked.contains(QStringLiteral("already exists"))) << asked.toStdString();
    asked.clear();
    EXPECT_EQ(Run(again, QString::fromStdU16String(WidePath(proposal).Str()), QMessageBox::Yes),
              IDOK);
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_EQ(NativePath(again.GetPathName()), (folder.path / proposal).string());
}

// vastelle-cli names each output beside its input from the same proposal.
TEST(CliFileNames, OutputsKeepTheInputsBytes) {
    Folder folder;
    std::vector<std::string> args = {VASTELLE_BIN_DIR "/vastelle-cli", "-q", "--models",
                                     VASTELLE_TEST_MODELS_DIR,         "-m", "fsrcnn:4"};
    for (const NameCase& c : kNames) {
        folder.WriteImage(c.file);
        args.push_back(c.file);
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::chdir(folder.path.c_str()) == 0)
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const NameCase& c : kNames)
        EXPECT_EQ(cv::imread((folder.path / c.proposal).string()).cols, 64) << c.proposal;
}

} // namespace
