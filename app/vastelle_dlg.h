// The main dialog: owns the catalogue, the source image, the last result, the compare view and
// the worker thread.
#pragma once

#include "app/photo_queue.h"
#include "app/row_layout.h"
#include "app/size_box.h"
#include "imageio/image_file.h"
#include "models/model_catalogue.h"
#include "pipeline/enlargement_plan.h"
#include "pipeline/result_store.h"
#include "pipeline/upscale_job.h"
#include "platform/mfc.h"
#include "res/resource.h"
#include "view/compare_view.h"

#include <atomic>
#include <memory>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

class CVastelleDlg : public CDialogEx {
public:
    explicit CVastelleDlg(CWnd* parent = nullptr);
    ~CVastelleDlg() override;

    enum { IDD = IDD_MAIN_DIALOG };

    // The image to open as the dialog starts (the command line's), before the window shows.
    void SetStartupPath(const CString& path) { m_startupPaths = {path}; }
    // The files and folders to open as the dialog starts: one image, or a queue of several.
    void SetStartupPaths(std::vector<CString> paths) { m_startupPaths = std::move(paths); }
    // Opens files and folders: a single image as Open Image does, several (or a folder of
    // several) as a queue. False when nothing could be opened.
    bool OpenPaths(const std::vector<CString>& paths, bool askedAlready = false);
    const PhotoQueue& Queue() const { return m_queue; }
    // The queue's entry the view shows, or -1.
    int ShownEntry() const { return m_shown; }
    // Opens an image as Open Image does; false (after telling the user) when it cannot.
    bool LoadSourceImage(const CString& path);
    // The model of the combo's current selection, or null.
    const ModelInfo* SelectedModel();
    // The open image's enlargement by `model` at the chosen size; false with the reason.
    bool PlanFor(const ModelInfo& model, EnlargePlan& plan, std::string& error) const;
    void LayoutControls(int cx, int cy);
    // The window's size and place, kept between runs.
    void RestoreWindowPlace();
    void KeepWindowPlace();
    // Fits the window into the screen's work area, its title bar in reach.
    void KeepOnScreen();

    // What the dialog holds: a job running, the open image, its path, the last enlargement
    // (kept until another image opens) and the view showing them.
    bool IsBusy() const { return m_busy; }
    const cv::Mat& Source() const { return m_source; }
    const ImageMetadata& SourceMetadata() const { return m_sourceMetadata; }
    const CString& SourcePath() const { return m_sourcePath; }
    const cv::Mat& Result() const { return m_result; }
    const CCompareView& View() const { return m_view; }
    // A preview is being made.
    bool IsPreviewing() const { return m_previewing; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // Enables and disables the controls from the dialog's state.
    void UpdateControls();
    void FillModelCombo();

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnSize(UINT nType, int cx, int cy);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnDropFiles(HDROP drop);
    void OnDestroy();
    void OnOpenImage();
    void OnUpscale();
    void OnSaveAs();
    void OnSaveAll();
    void OnQueueItemChanged(NMHDR* header, LRESULT* result);
    // A click beside every entry leaves the one shown chosen.
    void OnQueueClick(NMHDR* header, LRESULT* result);
    void OnFit();
    void OnActualSize();
    void OnModelChanged();
    // The size box: typed, stepped by its arrows, or its unit changed.
    void OnSizeEdited();
    void OnSizeUnitChanged();
    void OnSizeSpin(NMHDR* header, LRESULT* result);
    // Puts `text` into the size box without counting it as typed.
    void SetSizeText(const std::string& text);
    // Reads the size box into m_size; false when it says no size.
    bool ReadSizeBox();
    SizeUnit SelectedSizeUnit() const;
    // The status line's word on the chosen model and size: the time it will take, or why it
    // cannot be made.
    void ShowPlanInStatus();
    // Keyboard shortcuts: each does what its button does, and only while the button is enabled.
    void ClickIfEnabled(int id);
    void OnKeyAbout();
    void OnKeyOpen() { ClickIfEnabled(IDC_OPEN_IMAGE); }
    void OnKeyPaste();
    void OnKeyCopy();
    void OnKeySave() { ClickIfEnabled(IDC_SAVE_AS); }
    void OnKeySaveAll() { ClickIfEnabled(IDC_SAVE_ALL); }
    void OnKeyFit() { ClickIfEnabled(IDC_FIT); }
    void OnKeyActualSize() { ClickIfEnabled(IDC_ACTUAL_SIZE); }
    void OnKeyZoomIn();
    void OnKeyZoomOut();
    void OnKeyClose();
    LRESULT OnUpscaleProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnUpscaleDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnPreloadCodecs(WPARAM wParam, LPARAM lParam);
    LRESULT OnViewSetAside(WPARAM wParam, LPARAM lParam);
    LRESULT OnPreviewProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnPreviewDone(WPARAM wParam, LPARAM lParam);

public:
    // Shows what a finished job gave: the result, the error or the stop.
    void ShowOutcome(std::unique_ptr<UpscaleOutcome> outcome);

protected:
    enum class ResultShown { Compared, Alone, Nothing };
    // Puts the source and m_result into the view as far as memory allows, the pair made on the
    // worker if there is one.
    ResultShown ShowResult(PreparedPair* prepared = nullptr);
    // Shows m_source alone; false when it cannot be shown.
    bool ShowSource();
    bool UseSourceImage(ImageFile loaded, const std::string& error, const CString& path,
                        int others);
    // Whether the open result may be replaced: asks first when it was never saved, and saves it
    // if asked to.
    bool MayReplaceResult();
    // Writes m_result as the user chooses; true once it is saved.
    bool SaveResultAs();
    // Writes every unsaved result of the queue into a folder the user chooses; true when none is
    // left unsaved.
    bool SaveAllResults();

    // ---- The queue: several photographs, one shown at a time ----
    bool QueueShown() const { return m_queue.Size() > 1; }
    // Starts enlarging m_source with the chosen model and size; false when it did not start.
    // `alone`: the one picture there is; else the queue's running entry, whose errors are
    // kept in it rather than shown in a box.
    bool StartUpscale(bool alone);
    // Enlarges the next waiting entry, or ends the queue's run.
    void StartNextInQueue();
    // What a queue's job gave: its entry's new state, then the next entry.
    void ShowQueueOutcome(std::unique_ptr<UpscaleOutcome> outcome);
    // Shows entry `index`: its photograph, and its result when it is done.
    void ShowEntry(int index);
    void FillQueueList();
    void RefreshEntry(int index);
    // Throws the queue away, with the results it keeps on disk.
    void ClearQueue();

    // ---- The preview: the part of the result the view would show, before the whole run ----
    // Starts a preview of the chosen model and size where the view looks, or, while one runs,
    // once it has stopped. `moved`: the view was moved, which matters only to a preview.
    void RequestPreview(bool moved);
    // False when there is nothing to preview or it is shown already.
    bool StartPreview();
    void ShowPreviewOutcome(std::unique_ptr<UpscaleOutcome> outcome);
    // Stops a running preview and waits for it (a tile at most).
    void StopPreview();
    // The picture changed: its tiles and any preview on the way are of no use.
    void ForgetPreviews();
    // The choice of model or size changed: a preview on the way is of no use.
    void ChoiceChanged();
    void OnViewMoved();

private:
    HICON m_hIcon;
    HACCEL m_hAccel = nullptr;
    CCompareView m_view;
    CComboBox m_modelCombo;
    CEdit m_sizeEdit;
    CSpinButtonCtrl m_sizeSpin;
    CComboBox m_sizeUnit;
    CProgressCtrl m_progress;
    CStatic m_status;
    std::vector<ModelInfo> m_models;
    cv::Mat m_source;
    ImageMetadata m_sourceMetadata;  // the source file's profile, EXIF and XMP, kept in saves
    DisplayColours m_displayColours; // from the source's profile to the screen's, for the view
    ImageFormat m_sourceFormat = ImageFormat::Unknown;
    cv::Mat m_result;
    EnlargePlan m_runPlan;    // the job's, while it runs
    CString m_resultLabel;    // m_result's name label ("EDSR_x2.5")
    CString m_runKeepAt;      // where the running job keeps its result (a queue's)
    SizeRequest m_size;       // the size box's
    bool m_sizeValid = true;  // the size box holds a size
    bool m_sizeTyped = false; // the user chose the size; else a factor follows the model
    bool m_settingSize = false;
    // The last memory question answered Yes, for the open picture: with this model and size.
    struct MemoryAnswer {
        CString label;
        cv::Size size;
        bool operator==(const MemoryAnswer& other) const {
            return label == other.label && size == other.size;
        }
    };
    MemoryAnswer m_memoryAnswer;
    CString m_sourcePath;
    CString m_modelLabel;
    std::vector<CString> m_startupPaths;
    PhotoQueue m_queue;
    ResultStore m_store;
    CListCtrl m_queueList;
    int m_shown = -1;        // the entry the view shows
    int m_running = -1;      // the entry being enlarged
    bool m_runQueue = false; // when one ends, the next waiting entry starts
    int m_queueWidth = 0;
    UpscaleRun m_run; // the job: its thread, stop flag, progress and outcome
    // The shown picture's tiles that previews made, for the next preview and the whole run.
    std::shared_ptr<TileCache> m_tiles = std::make_shared<TileCache>();
    bool m_previewing = false;    // m_run is a preview's
    bool m_previewWanted = false; // another preview once the running one has stopped
    int m_previewGeneration = 0;  // raised when the picture, model or size changes
    int m_previewRunGeneration = 0;
    EnlargePlan m_previewPlan; // the preview's, running or shown
    CString m_previewLabel;
    CString m_planStatus;    // what the status line last said of the model and size chosen
    cv::Rect m_previewPlace; // the shown preview's part of the result
    bool m_previewPlaceView = false;
    CCompareView::ImagePoint m_previewCentre;
    double m_previewZoom = 1;
    bool m_busy = false;
    bool m_resultSaved = false; // m_result has been written to a file
    bool m_layoutReady = false;
    int m_viewTop = 0;
    int m_margin = 0;
    int m_statusHeight = 0;
    int m_progressWidth = 0;
    int m_minTrackWidth = 0;
    std::vector<RowControl> m_row; // the controls above the view, as the template puts them
    std::vector<int> m_rowIds;
    int m_viewGap = 0; // between the lowest of them and the view
    int m_minTrackHeight = 0;

    DECLARE_MESSAGE_MAP()
};
