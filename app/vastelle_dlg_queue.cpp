// The main dialog's queue: several photographs in a list beside the view, enlarged one after
// another; the one shown keeps its pair in memory, the other results wait on disk.
#include "app/vastelle_dlg.h"

#include "app/dialog_settings.h"

#include "common/error_texts.h"
#include "common/helpers.h"
#include "common/path_names.h"
#include "pipeline/enlarge.h"
#include "pipeline/folder_images.h"
#include "platform/codepage.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kNameColumn = 0;
// LayoutControls widens this same column by the bare number 1, so the two must change together.
constexpr int kStateColumn = 1;

// Files and the images of folders, in the order given, each folder's sorted.
std::vector<CString> ExpandFolders(const std::vector<CString>& paths, bool& hadEmptyFolder) {
    std::vector<CString> files;
    hadEmptyFolder = false;
    for (const CString& path : paths) {
        std::error_code ignored;
        const std::filesystem::path named(NativePath(path));
        // A path that can't be queried counts as no folder and goes in as a file; its failure then
        // surfaces when the image is loaded.
        if (!std::filesystem::is_directory(named, ignored)) {
            files.push_back(path);
            continue;
        }
        const FolderImages found = ListFolderImages(named, false);
        hadEmptyFolder = hadEmptyFolder || found.images.empty();
        for (const std::filesystem::path& image : found.images)
            files.push_back(WidePath(image.string()));
    }
    return files;
}

} // namespace

// Takes one of three ways. A single file with no queue is loaded directly, several files start a
// queue, and with a queue up even one file is appended to it. Returns false when there is nothing
// to open, when the user keeps the present result, or when the single image fails to load.
// askedAlready skips the question for a caller that has put it before.
bool CVastelleDlg::OpenPaths(const std::vector<CString>& paths, bool askedAlready) {
    bool hadEmptyFolder = false;
    const std::vector<CString> files = ExpandFolders(paths, hadEmptyFolder);
    // Checked before anything is cleared, so the picture and result on show survive a useless drop
    // or choice.
    if (files.empty()) {
        AfxMessageBox(Utf8ToWide(kOpenImageFailed) +
                          u"\n\nThe folder holds no image that Vastelle reads.",
                      MB_ICONERROR | MB_OK);
        return false;
    }
    // One image alone is opened as ever; a queue takes more files in.
    if (files.size() == 1 && !QueueShown()) {
        if (!askedAlready && !MayReplaceResult())
            return false;
        ClearQueue();
        return LoadSourceImage(files.front());
    }
    // Going from a single picture to a queue drops the result held in memory, hence the question
    // first. Adding to a queue already shown replaces nothing and asks nothing.
    if (!QueueShown()) {
        if (!askedAlready && !MayReplaceResult())
            return false;
        ClearQueue();
        m_result.release();
        m_resultSaved = false;
    }
    // Has to be read before Add, after which the queue is no longer empty.
    const bool fresh = m_queue.Empty();
    m_queue.Add(files);
    // Runs over the old entries too, but changes just those still waiting, so finished and failed
    // ones keep their state.
    for (size_t i = 0; i < m_queue.Size(); ++i) {
        QueueEntry& entry = m_queue[i];
        // As vastelle-cli does: a second run over a folder does not enlarge the first's results.
        if (entry.state == QueueState::Waiting && HasResultName(entry.path)) {
            entry.state = QueueState::Skipped;
            entry.reason = "named as an enlargement";
        }
    }
    FillQueueList();
    // The list takes its room from the view, and a queue appearing brings no size message, so the
    // layout is run by hand.
    CRect client;
    GetClientRect(&client);
    LayoutControls(client.Width(), client.Height());
    // Files added to a queue that already shows an entry leave that entry in place, without
    // loading it again.
    if (fresh || m_shown < 0)
        ShowEntry(0);
    UpdateControls();
    return true;
}

// Forgets the entries and deletes the results they keep on disk, unsaved ones included, so
// OpenPaths asks the user beforehand. The source and result in memory are left to the caller.
void CVastelleDlg::ClearQueue() {
    for (size_t i = 0; i < m_queue.Size(); ++i)
        RemoveResultFile(m_queue[i].resultFile);
    m_queue.Clear();
    // Both are indices into m_queue, with -1 for none, and would point at missing entries if they
    // outlived it.
    m_shown = m_running = -1;
    m_runQueue = false;
    if (m_queueList.m_hWnd)
        m_queueList.DeleteAllItems();
    CRect client;
    GetClientRect(&client);
    LayoutControls(client.Width(), client.Height());
}

// Rebuilds the list so that row i is entry i. The click and selection handlers use the row number
// as the queue index, so the list must not be sorted or filtered on its own.
void CVastelleDlg::FillQueueList() {
    m_queueList.DeleteAllItems();
    for (size_t i = 0; i < m_queue.Size(); ++i) {
        const int row = m_queueList.InsertItem(static_cast<int>(i), FileNameOf(m_queue[i].path));
        m_queueList.SetItemText(row, kStateColumn, QueueStateText(m_queue[i]));
    }
    // Emptying the list lost the selection. Setting it again sends a change notice, which
    // OnQueueItemChanged ignores because the row equals m_shown.
    if (m_shown >= 0)
        m_queueList.SetItemState(m_shown, LVIS_SELECTED | LVIS_FOCUSED,
                                 LVIS_SELECTED | LVIS_FOCUSED);
}

// Rewrites the state text of one row, leaving selection and scroll position alone. An index out of
// range, such as the -1 of no entry, does nothing.
void CVastelleDlg::RefreshEntry(int index) {
    if (index >= 0 && static_cast<size_t>(index) < m_queue.Size())
        m_queueList.SetItemText(index, kStateColumn, QueueStateText(m_queue[index]));
}

void CVastelleDlg::OnQueueItemChanged(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // Moving from row 2 to row 5 sends a notice for each row. The one for row 2 has no
    // LVIS_SELECTED in its new state and is dropped; the one for row 5 gains it and passes. The
    // test against m_shown drops the notices caused by ShowEntry's own selecting.
    if ((change->uChanged & LVIF_STATE) == 0 || (change->uNewState & LVIS_SELECTED) == 0 ||
        (change->uOldState & LVIS_SELECTED) != 0 || change->iItem == m_shown)
        return;
    ShowEntry(change->iItem);
}

void CVastelleDlg::OnQueueClick(NMHDR* header, LRESULT* result) {
    *result = 0;
    // A click below the last row has item -1 and clears the selection; the shown entry is selected
    // again so that list and view agree.
    if (reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem < 0 && m_shown >= 0)
        m_queueList.SetItemState(m_shown, LVIS_SELECTED | LVIS_FOCUSED,
                                 LVIS_SELECTED | LVIS_FOCUSED);
}

// Makes an entry the current picture: its photograph is read from its file again, and if it is
// done its result is read back from disk. Both the user's selection and the running queue come
// through here.
void CVastelleDlg::ShowEntry(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_queue.Size())
        return;
    QueueEntry& entry = m_queue[index];
    // Set before the row is selected: SetItemState sends its notice at once, and with the old
    // m_shown the handler would call ShowEntry again from within.
    m_shown = index;
    m_queueList.SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_queueList.EnsureVisible(index, FALSE);
    // Only one pair is held: the result shown before is on disk already.
    m_result.release();
    m_resultSaved = false;
    std::string error;
    ImageFile loaded = LoadImageFile(entry.path, error);
    if (loaded.pixels.empty()) {
        // A finished entry whose photograph has since become unreadable stays Done, so Save All
        // still takes its result.
        if (entry.state == QueueState::Waiting) {
            entry.state = QueueState::Failed;
            entry.reason = error;
            RefreshEntry(index);
        }
        // Ends a running preview before the source it was made from is let go. The emptied
        // m_source also tells StartNextInQueue that this entry can't be enlarged.
        ForgetPreviews();
        m_source.release();
        m_view.SetAside();
        m_status.SetWindowText(FileNameOf(entry.path) + u": " + Utf8ToWide(kOpenImageFailed) +
                               u" " + Utf8ToWide(error));
        UpdateControls();
        return;
    }
    if (!UseSourceImage(std::move(loaded), error, entry.path, 0))
        return;
    if (entry.state == QueueState::Done) {
        m_result = ReadResultFile(entry.resultFile);
        // If the kept result can't be read back, the view stays with the picture alone.
        if (!m_result.empty()) {
            // The labels are those of the run that made the result, not of the model chosen now;
            // StartPreview compares m_resultLabel with the present choice to tell whether this
            // result already answers it.
            m_modelLabel = entry.modelLabel;
            m_resultLabel = entry.resultLabel;
            m_resultSaved = entry.saved;
            ShowResult();
            m_status.SetWindowText(FormatString(u"%s  \u2014  %d \u00D7 %d \u2192 %d \u00D7 %d "
                                                u"with %s.",
                                                FileNameOf(entry.path).GetString(), m_source.cols,
                                                m_source.rows, m_result.cols, m_result.rows,
                                                entry.modelLabel.GetString()));
        }
    }
    UpdateControls();
}

// One step of the queue's run: finds a waiting entry, shows it and starts its enlargement.
// ShowQueueOutcome calls this again when that ends, so entries run one at a time until none waits
// or m_runQueue is cleared.
void CVastelleDlg::StartNextInQueue() {
    const int next = m_queue.NextWaiting(m_running >= 0 ? static_cast<size_t>(m_running) : 0);
    if (!m_runQueue || next < 0) {
        // Resetting m_running makes a later run search from entry 0 again, rather than from where
        // this one ended.
        m_runQueue = false;
        m_running = -1;
        UpdateControls();
        return;
    }
    // The entry shown is read already: it keeps its preview and the preview's tiles.
    if (next != m_shown || m_source.empty())
        ShowEntry(next);
    if (m_source.empty() || m_queue[next].state != QueueState::Waiting) {
        // It could not be read: ShowEntry marked it failed; on to the next.
        m_running = next;
        StartNextInQueue();
        return;
    }
    // Set before the run starts, since ShowQueueOutcome books the outcome on the entry at
    // m_running.
    m_running = next;
    m_queue[next].state = QueueState::Enlarging;
    RefreshEntry(next);
    // A run that didn't start delivers no outcome to carry the queue on, so the next entry is
    // started from here.
    if (!StartUpscale(false)) {
        m_queue[next].state = QueueState::Failed;
        if (m_queue[next].reason.empty())
            m_queue[next].reason = "couldn't start";
        RefreshEntry(next);
        StartNextInQueue();
    }
}

// Books a finished run on its entry, then moves the queue on. m_running must be a valid index
// here.
void CVastelleDlg::ShowQueueOutcome(std::unique_ptr<UpscaleOutcome> outcome) {
    QueueEntry& entry = m_queue[m_running];
    const bool shown = m_running == m_shown;
    // A stopped entry goes back to waiting with its tile counts cleared, so a later run takes it
    // up afresh. Clearing m_runQueue makes the StartNextInQueue below end the run instead of going
    // on.
    if (outcome->stopped) {
        entry.state = QueueState::Waiting;
        entry.tilesDone = entry.tilesTotal = 0;
        m_runQueue = false;
        m_status.SetWindowText(u"Upscale stopped; the rest of the queue waits.");
    } else if (!outcome->error.empty()) {
        entry.state = QueueState::Failed;
        entry.reason = outcome->error;
    } else if (!outcome->kept) {
        // Without its file the result could be neither shown later nor saved once another entry is
        // shown, so the entry counts as failed although the enlargement itself worked.
        entry.state = QueueState::Failed;
        entry.reason = "the result could not be kept in " + m_store.Folder();
    } else {
        entry.state = QueueState::Done;
        entry.seconds = outcome->seconds;
        entry.modelLabel = m_modelLabel;
        // Label and format come from the plan the run was started with; SaveAllResults builds the
        // file name from them.
        entry.resultLabel = ResultLabelInFileName(m_runPlan);
        entry.format = m_runPlan.format;
        entry.resultFile = m_runKeepAt;
        entry.saved = false;
        if (shown) {
            m_result = outcome->result;
            m_resultLabel = entry.resultLabel;
            m_resultSaved = false;
            // Holds the prepared pair alive past the reset, which frees the rest of the outcome
            // before the view is filled. From there on outcome is null, so the status line takes
            // its time from entry.seconds.
            const std::shared_ptr<PreparedPair> prepared =
                std::static_pointer_cast<PreparedPair>(outcome->shown);
            outcome.reset();
            ShowResult(prepared.get());
            m_status.SetWindowText(FormatString(u"Done: %s, %d \u00D7 %d \u2192 %d \u00D7 %d "
                                                u"with %s in %.1f s.",
                                                FileNameOf(entry.path).GetString(), m_source.cols,
                                                m_source.rows, m_result.cols, m_result.rows,
                                                m_modelLabel.GetString(), entry.seconds));
        }
    }
    // Whatever was written for a run that didn't finish well is deleted. A Done entry holds the
    // path itself by now, so emptying m_runKeepAt doesn't lose it.
    if (entry.state != QueueState::Done && !m_runKeepAt.IsEmpty())
        RemoveResultFile(m_runKeepAt);
    m_runKeepAt.Empty();
    outcome.reset(); // an entry not shown keeps its result on disk only
    RefreshEntry(m_running);
    if (entry.state == QueueState::Failed && shown)
        m_status.SetWindowText(FileNameOf(entry.path) + u": " + Utf8ToWide(kUpscaleFailed) + u" " +
                               Utf8ToWide(entry.reason));
    // Comes after all writes to the finished entry, because it changes m_running and may show
    // another entry.
    StartNextInQueue();
    UpdateControls();
}

void CVastelleDlg::OnSaveAll() {
    SaveAllResults();
}

// Writes the finished, unsaved results into one folder the user picks. Returns true when nothing
// is left unsaved, including when there was nothing to save; cancelling either question gives
// false before any image is written.
bool CVastelleDlg::SaveAllResults() {
    if (m_queue.UnsavedCount() == 0)
        return true;
    CString start = Setting(u"SaveFolder");
    if (start.IsEmpty() && m_shown >= 0)
        start = FolderOf(m_queue[m_shown].path);
    CFolderPickerDialog dialog(start.GetString(), 0, this);
    if (dialog.DoModal() != IDOK)
        return false;
    const CString folder = dialog.GetFolderPath();
    // Files of those names already there: replaced only when the user says so.
    int existing = 0;
    // This pass just counts, so that one question covers all clashes. Its conditions and file
    // names must match those of the saving loop below, or the number asked about would be wrong.
    for (size_t i = 0; i < m_queue.Size(); ++i) {
        const QueueEntry& entry = m_queue[i];
        std::error_code ignored;
        if (entry.state == QueueState::Done && !entry.saved &&
            std::filesystem::exists(
                NativePath(folder + u"/" +
                           ResultFileName(entry.path, entry.resultLabel, entry.format)),
                ignored))
            ++existing;
    }
    bool replace = false;
    if (existing > 0) {
        const CString question =
            existing == 1 ? CString(u"One of the files is already in that folder. Replace it?")
                          : FormatString(u"%d of the files are already in that folder. Replace "
                                         u"them?",
                                         existing);
        switch (AfxMessageBoxLabelled(question, MB_ICONWARNING | MB_YESNOCANCEL,
                                      {u"Replace", u"Keep them", u"Cancel"})) {
        case IDYES:
            replace = true;
            break;
        // With replace still false, SaveResult reports Exists for the clashing files; those
        // entries stay unsaved, while the others are written.
        case IDNO:
            break;
        default:
            return false;
        }
    }
    CWinApp* app = AfxGetApp();
    if (app)
        app->BeginWaitCursor();
    SaveOptions options;
    // The setting may hold any number: 0 becomes 1 and 250 becomes 100.
    options.quality = std::clamp(IntSetting(u"SaveQuality", SaveOptions().quality), 1, 100);
    options.replace = replace;
    int saved = 0, kept = 0, failed = 0;
    CString notes;
    for (size_t i = 0; i < m_queue.Size(); ++i) {
        QueueEntry& entry = m_queue[i];
        if (entry.state != QueueState::Done || entry.saved)
            continue;
        const CString path =
            folder + u"/" + ResultFileName(entry.path, entry.resultLabel, entry.format);
        // The entry shown has its result in memory; the others are read from disk one by one and
        // released at the end of each turn, so a long queue doesn't fill the memory.
        const bool shown = static_cast<int>(i) == m_shown && !m_result.empty();
        const cv::Mat result = shown ? m_result : ReadResultFile(entry.resultFile);
        std::string error;
        std::string loadError;
        // Read again for the metadata handed to SaveResult; a failed read here doesn't stop the
        // result from being saved.
        const ImageFile source = LoadImageFile(entry.path, loadError);
        const SavedResult written =
            result.empty() ? SavedResult{SaveStatus::Failed, "the result is gone", ""}
                           : SaveResult(path, result, source.metadata, options, entry.modelLabel);
        switch (written.status) {
        case SaveStatus::Saved:
            ++saved;
            entry.saved = true;
            // The kept file goes only after SaveResult has reported success. When the target
            // exists or writing fails, it stays for another try.
            RemoveResultFile(entry.resultFile);
            entry.resultFile.Empty();
            if (shown)
                m_resultSaved = true;
            if (!written.note.empty() && notes.IsEmpty())
                notes = Utf8ToWide(written.note);
            break;
        case SaveStatus::Exists:
            ++kept;
            break;
        case SaveStatus::Failed:
            ++failed;
            // The state remains Done and saved remains false, so the next Save All tries this
            // entry again.
            entry.reason = written.error;
            break;
        }
        RefreshEntry(static_cast<int>(i));
    }
    if (app)
        app->EndWaitCursor();
    KeepSetting(u"SaveFolder", folder);
    CString status = FormatString(saved == 1 ? u"Saved %d image in %s." : u"Saved %d images in %s.",
                                  saved, folder.GetString());
    if (kept > 0)
        status += FormatString(u" %d kept as they were.", kept);
    if (!notes.IsEmpty())
        status += u" " + notes;
    m_status.SetWindowText(status);
    if (failed > 0)
        AfxMessageBox(Utf8ToWide(kSaveImageFailed) +
                          FormatString(u"\n\n%d of the images could not be written to %s.", failed,
                                       folder.GetString()),
                      MB_ICONERROR | MB_OK);
    UpdateControls();
    return m_queue.UnsavedCount() == 0;
}
