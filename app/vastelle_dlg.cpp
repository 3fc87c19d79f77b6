#include "app/vastelle_dlg.h"

#include "app/dialog_settings.h"

#include "about/about_box.h"
#include "common/error_texts.h"
#include "common/file_version.h"
#include "common/helpers.h"
#include "common/path_names.h"
#include "common/software_tag.h"
#include "common/time_texts.h"
#include "imageio/image_file.h"
#include "models/model_costs.h"
#include "pipeline/enlarge.h"
#include "pipeline/folder_images.h"
#include "pipeline/memory_need.h"
#include "pipeline/upscale_job.h"
#include "platform/codepage.h"
#include "platform/gdi.h"
#include "platform/system.h"
#include "view/mat_to_dib.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include <opencv2/core/utility.hpp>

// Posted to itself once the dialog is set up.
constexpr UINT WM_PRELOAD_CODECS = WM_APP + 3;
BEGIN_MESSAGE_MAP(CVastelleDlg, CDialogEx)
ON_WM_SYSCOMMAND()
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_DROPFILES()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_OPEN_IMAGE, OnOpenImage)
ON_BN_CLICKED(IDC_UPSCALE, OnUpscale)
ON_BN_CLICKED(IDC_SAVE_AS, OnSaveAs)
ON_BN_CLICKED(IDC_SAVE_ALL, OnSaveAll)
ON_BN_CLICKED(IDC_ABOUT, OnKeyAbout)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_QUEUE, OnQueueItemChanged)
ON_NOTIFY(NM_CLICK, IDC_QUEUE, OnQueueClick)
ON_NOTIFY(NM_RCLICK, IDC_QUEUE, OnQueueClick)
ON_BN_CLICKED(IDC_FIT, OnFit)
ON_BN_CLICKED(IDC_ACTUAL_SIZE, OnActualSize)
ON_CBN_SELCHANGE(IDC_MODEL, OnModelChanged)
ON_EN_CHANGE(IDC_SIZE, OnSizeEdited)
ON_CBN_SELCHANGE(IDC_SIZE_UNIT, OnSizeUnitChanged)
ON_NOTIFY(UDN_DELTAPOS, IDC_SIZE_SPIN, OnSizeSpin)
ON_COMMAND(ID_APP_ABOUT, OnKeyAbout)
ON_COMMAND(ID_FILE_OPEN, OnKeyOpen)
ON_COMMAND(ID_EDIT_PASTE, OnKeyPaste)
ON_COMMAND(ID_EDIT_COPY, OnKeyCopy)
ON_COMMAND(ID_FILE_SAVE, OnKeySave)
ON_COMMAND(ID_FILE_SAVE_ALL, OnKeySaveAll)
ON_COMMAND(ID_FILE_CLOSE, OnKeyClose)
ON_COMMAND(ID_APP_EXIT, OnKeyClose)
ON_COMMAND(ID_VIEW_ZOOM_IN, OnKeyZoomIn)
ON_COMMAND(ID_VIEW_ZOOM_OUT, OnKeyZoomOut)
ON_COMMAND(ID_VIEW_FIT, OnKeyFit)
ON_COMMAND(ID_VIEW_ACTUAL_SIZE, OnKeyActualSize)
ON_MESSAGE(WM_UPSCALE_PROGRESS, OnUpscaleProgress)
ON_MESSAGE(WM_UPSCALE_DONE, OnUpscaleDone)
ON_MESSAGE(WM_PRELOAD_CODECS, OnPreloadCodecs)
ON_MESSAGE(WM_UPSCALE_SET_ASIDE, OnViewSetAside)
ON_MESSAGE(WM_PREVIEW_PROGRESS, OnPreviewProgress)
ON_MESSAGE(WM_PREVIEW_DONE, OnPreviewDone)
ON_VN_MOVED(IDC_VIEW_FRAME, OnViewMoved)
END_MESSAGE_MAP()

namespace {

// The Open filter: every extension the program reads, then all files.
CString OpenFilter() {
    CString patterns;
    for (const ImageFormatInfo& info : ImageFormats()) {
        for (const std::string& extension : info.extensions)
            patterns += CString(patterns.IsEmpty() ? u"*" : u";*") + Utf8ToWide(extension);
    }
    return u"Images|" + patterns + u"|All files|*.*||";
}

// The Save filter: one entry per format the program writes, under the extension it writes.
CString SaveFilter() {
    CString filter;
    for (const ImageFormatInfo& info : ImageFormats()) {
        if (!info.canWrite)
            continue;
        const CString extension = Utf8ToWide(info.extensions.front());
        filter += Utf8ToWide(info.filterName) + u" (*" + extension + u")|*" + extension + u"|";
    }
    return filter + u"|";
}

// The 1-based entry of the Save filter for a format it lists.
DWORD SaveFilterIndex(ImageFormat format) {
    DWORD index = 0;
    for (const ImageFormatInfo& info : ImageFormats()) {
        if (!info.canWrite)
            continue;
        ++index;
        if (info.format == format)
            return index;
    }
    return 1;
}

// F1 opens the About box (the window manager owns Alt+Space); Ctrl+Q and Ctrl+W close.
const ACCEL kKeys[] = {
    {FVIRTKEY, VK_F1, ID_APP_ABOUT},
    {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
    {FVIRTKEY | FCONTROL, 'V', ID_EDIT_PASTE},
    {FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY},
    {FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE},
    {FVIRTKEY | FCONTROL | FSHIFT, 'S', ID_FILE_SAVE_ALL},
    {FVIRTKEY | FCONTROL, 'Q', ID_APP_EXIT},
    {FVIRTKEY | FCONTROL, 'W', ID_FILE_CLOSE},
    {FVIRTKEY | FCONTROL, VK_OEM_PLUS, ID_VIEW_ZOOM_IN},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_OEM_PLUS, ID_VIEW_ZOOM_IN}, // "+" is shifted on many layouts
    {FVIRTKEY | FCONTROL, VK_ADD, ID_VIEW_ZOOM_IN},
    {FVIRTKEY | FCONTROL, VK_OEM_MINUS, ID_VIEW_ZOOM_OUT},
    {FVIRTKEY | FCONTROL, VK_SUBTRACT, ID_VIEW_ZOOM_OUT},
    {FVIRTKEY | FCONTROL, '0', ID_VIEW_FIT},
    {FVIRTKEY | FCONTROL, VK_NUMPAD0, ID_VIEW_FIT},
    {FVIRTKEY | FCONTROL, '1', ID_VIEW_ACTUAL_SIZE},
    {FVIRTKEY | FCONTROL, VK_NUMPAD0 + 1, ID_VIEW_ACTUAL_SIZE},
};

} // namespace

CVastelleDlg::CVastelleDlg(CWnd* parent) : CDialogEx(IDD_MAIN_DIALOG, parent) {
    m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CVastelleDlg::~CVastelleDlg() = default;

void CVastelleDlg::DoDataExchange(CDataExchange* dx) {
    CDialogEx::DoDataExchange(dx);
    DDX_Control(dx, IDC_MODEL, m_modelCombo);
    DDX_Control(dx, IDC_SIZE, m_sizeEdit);
    DDX_Control(dx, IDC_SIZE_SPIN, m_sizeSpin);
    DDX_Control(dx, IDC_SIZE_UNIT, m_sizeUnit);
    DDX_Control(dx, IDC_PROGRESS, m_progress);
    DDX_Control(dx, IDC_STATUS, m_status);
    DDX_Control(dx, IDC_QUEUE, m_queueList);
}

BOOL CVastelleDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // About entry of the system menu.
    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        systemMenu->AppendMenu(MF_SEPARATOR);
        systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, u"&About Vastelle...");
    }

    // The compare view takes the place of the hidden placeholder.
    CRect viewRect;
    if (CWnd* frame = GetDlgItem(IDC_VIEW_FRAME)) {
        frame->GetWindowRect(&viewRect);
        ScreenToClient(&viewRect);
        frame->DestroyWindow();
    }
    const WCHAR* viewClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                                 LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
    BOOL viewCreated =
        m_view.CreateEx(WS_EX_CLIENTEDGE, viewClass, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                        viewRect, this, IDC_VIEW_FRAME);
    if (viewCreated) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = 504;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
        m_view.SetLabelFont(CreateFontIndirectW(&metrics.lfMessageFont));
    }

    // Layout measures, from the template as the dialog manager placed it.
    m_viewTop = viewRect.top;
    m_margin = viewRect.left;
    CRect statusRect, progressRect, windowRect;
    m_status.GetWindowRect(&statusRect);
    m_progress.GetWindowRect(&progressRect);
    GetWindowRect(&windowRect);
    m_statusHeight = statusRect.Height();
    m_progressWidth = progressRect.Width();
    m_minTrackWidth = windowRect.Width() * 3 / 5;
    m_minTrackHeight = windowRect.Height() * 3 / 5;
    // The row above the view, group by group: it wraps rather than cut a control off.
    const std::pair<int, int> row[] = {
        {IDC_OPEN_IMAGE, 0}, {IDC_MODEL_LABEL, 1}, {IDC_MODEL, 1},   {IDC_SIZE, 2},
        {IDC_SIZE_SPIN, 2},  {IDC_SIZE_UNIT, 2},   {IDC_UPSCALE, 3}, {IDC_SAVE_AS, 4},
        {IDC_FIT, 5},        {IDC_ACTUAL_SIZE, 5}, {IDC_ABOUT, 5},
    };
    CRect button;
    GetDlgItem(IDC_UPSCALE)->GetWindowRect(&button);
    int rowBottom = 0;
    for (auto [id, group] : row) {
        CRect rect;
        GetDlgItem(id)->GetWindowRect(&rect);
        ScreenToClient(&rect);
        const bool list = id == IDC_MODEL || id == IDC_SIZE_UNIT;
        m_rowIds.push_back(id);
        m_row.push_back({group, rect, list ? button.Height() : 0});
        rowBottom = std::max<int>(rowBottom, rect.top + (list ? button.Height() : rect.Height()));
    }
    m_viewGap = m_viewTop - rowBottom;

    m_progress.SendMessage(PBM_SETRANGE32, 0, 100);
    m_progress.ShowWindow(SW_HIDE);

    FillModelCombo();

    // The size box: the unit and size chosen last time; a factor no one typed follows the model.
    for (SizeUnit unit : {SizeUnit::Factor, SizeUnit::Width, SizeUnit::Height})
        m_sizeUnit.AddString(SizeUnitText(unit));
    const int keptUnit = IntSetting(u"SizeUnit", 0);
    m_sizeUnit.SetCurSel(keptUnit >= 0 && keptUnit <= 2 ? keptUnit : 0);
    m_sizeEdit.SetLimitText(8);
    m_sizeSpin.SetRange32(0, 100); // the handler steps the text; up is +1
    const CString keptSize = Setting(u"Size");
    m_sizeTyped = !keptSize.IsEmpty();
    if (m_sizeTyped)
        SetSizeText(Utf16ToUtf8(keptSize.Str()));
    else if (const ModelInfo* model = SelectedModel())
        SetSizeText(std::to_string(model->scale));
    ReadSizeBox();

    m_layoutReady = true;
    CRect client;
    GetClientRect(&client);
    LayoutControls(client.Width(), client.Height());
    RestoreWindowPlace();
    KeepOnScreen();

    DragAcceptFiles(TRUE);
    m_hAccel = CreateAcceleratorTableW(kKeys, static_cast<int>(sizeof(kKeys) / sizeof(kKeys[0])));

    // The queue's list: the file, and where it stands.
    CRect queueRect;
    m_queueList.GetWindowRect(&queueRect);
    m_queueWidth = queueRect.Width();
    m_queueList.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_queueList.InsertColumn(0, u"Photo", LVCFMT_LEFT, m_queueWidth * 9 / 20);
    m_queueList.InsertColumn(1, u"State", LVCFMT_LEFT, LVSCW_AUTOSIZE_USEHEADER);

    if (!m_startupPaths.empty())
        OpenPaths(m_startupPaths, true);
    // Once the window is up: loading the codecs takes longer than the rest of the start.
    PostMessageW(GetSafeHwnd(), WM_PRELOAD_CODECS, 0, 0);

    UpdateControls();
    return TRUE;
}

LRESULT CVastelleDlg::OnPreloadCodecs(WPARAM, LPARAM) {
    PreloadImageCodecs();
    return 0;
}

// ---- Catalogue -------------------------------------------------------------------------------

void CVastelleDlg::FillModelCombo() {
    m_models = ScanModels(GetModelsFolder());
    m_modelCombo.ResetContent();
    if (m_models.empty()) {
        m_modelCombo.AddString(u"(no models found)");
        m_modelCombo.SetCurSel(0);
        m_status.SetWindowText(NoModelsText(GetModelsFolder()));
        return;
    }
    const int defaultIndex = DefaultModelIndex(m_models);
    const ModelSpeeds speeds = MachineSpeeds();
    for (size_t i = 0; i < m_models.size(); ++i) {
        int index = m_modelCombo.AddString(
            ModelListText(m_models[i], static_cast<int>(i) == defaultIndex, speeds));
        m_modelCombo.SetItemData(index, static_cast<DWORD_PTR>(i));
    }
    // The model chosen last time, if it is still there; else the default.
    int selection = defaultIndex;
    const CString kept = Setting(u"Model");
    for (size_t i = 0; i < m_models.size() && !kept.IsEmpty(); ++i) {
        if (LabelInFileName(m_models[i].label) == kept)
            selection = static_cast<int>(i);
    }
    m_modelCombo.SetCurSel(selection);
    m_status.SetWindowText(u"Open or drop an image to get started.");
}

bool CVastelleDlg::PlanFor(const ModelInfo& model, EnlargePlan& plan, std::string& error) const {
    EnlargeRequest request;
    request.source = SourceFactsOf(m_source, m_sourceFormat);
    request.model = model;
    request.size = m_size;
    return PlanEnlargement(request, m_models, plan, error);
}

const ModelInfo* CVastelleDlg::SelectedModel() {
    int selection = m_modelCombo.GetCurSel();
    if (selection < 0)
        return nullptr;
    if (m_models.empty())
        return nullptr;
    auto index = static_cast<size_t>(m_modelCombo.GetItemData(selection));
    if (index >= m_models.size())
        return nullptr;
    return &m_models[index];
}

void CVastelleDlg::UpdateControls() {
    auto enable = [this](int id, bool on) {
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(on ? TRUE : FALSE);
    };
    bool hasImage = m_view.HasImage();
    enable(IDC_OPEN_IMAGE, !m_busy);
    enable(IDC_MODEL, !m_busy && !m_models.empty());
    enable(IDC_SIZE, !m_busy);
    enable(IDC_SIZE_SPIN, !m_busy);
    enable(IDC_SIZE_UNIT, !m_busy);
    // While a job runs, Upscale is its Stop button.
    enable(IDC_UPSCALE, m_busy || (!m_source.empty() && SelectedModel() != nullptr && m_sizeValid));
    if (CWnd* upscale = GetDlgItem(IDC_UPSCALE))
        upscale->SetWindowText(m_busy ? u"S&top" : u"&Upscale");
    enable(IDC_SAVE_AS, !m_busy && !m_result.empty());
    enable(IDC_SAVE_ALL, !m_busy && m_queue.UnsavedCount() > 0);
    enable(IDC_FIT, hasImage);
    enable(IDC_ACTUAL_SIZE, hasImage);
}

void CVastelleDlg::OnModelChanged() {
    if (const ModelInfo* model = SelectedModel()) {
        KeepSetting(u"Model", LabelInFileName(model->label));
        if (!m_sizeTyped && SelectedSizeUnit() == SizeUnit::Factor) {
            SetSizeText(std::to_string(model->scale));
            ReadSizeBox();
        }
        ShowPlanInStatus();
    }
    UpdateControls();
    ChoiceChanged();
}

void CVastelleDlg::ShowPlanInStatus() {
    const ModelInfo* model = SelectedModel();
    if (m_busy || m_source.empty() || !model)
        return;
    if (!m_sizeValid) {
        m_status.SetWindowText(SelectedSizeUnit() == SizeUnit::Factor
                                   ? u"Type a factor from 1 to 8, such as 2.5."
                                   : u"Type a size in pixels.");
        return;
    }
    // What the choice will cost with the open image.
    EnlargePlan plan;
    std::string error;
    if (!PlanFor(*model, plan, error)) {
        m_status.SetWindowText(Utf8ToWide(error));
        return;
    }
    CString& text = m_planStatus;
    text = model->label;
    if (plan.Resamples())
        text += FormatString(u" to %d \u00D7 %d", plan.finalSize.width, plan.finalSize.height);
    if (const double seconds = MachineSpeeds().Seconds(plan.model, plan.NetworkMegapixels());
        seconds > 0)
        text += u": " + Utf8ToWide(AboutDurationText(seconds)) + u" for this image";
    text += u".";
    m_status.SetWindowText(text + u" Click Upscale to start.");
}

SizeUnit CVastelleDlg::SelectedSizeUnit() const {
    const int selection = m_sizeUnit.GetCurSel();
    return selection == 1 ? SizeUnit::Width : selection == 2 ? SizeUnit::Height : SizeUnit::Factor;
}

void CVastelleDlg::SetSizeText(const std::string& text) {
    m_settingSize = true;
    m_sizeEdit.SetWindowText(Utf8ToWide(text));
    m_settingSize = false;
}

bool CVastelleDlg::ReadSizeBox() {
    const std::string text = Utf16ToUtf8(m_sizeEdit.GetWindowTextString().Str());
    m_sizeValid = SizeFromText(SelectedSizeUnit(), text, m_size);
    return m_sizeValid;
}

void CVastelleDlg::OnSizeEdited() {
    if (m_settingSize)
        return;
    m_sizeTyped = true;
    if (ReadSizeBox())
        KeepSetting(u"Size", m_sizeEdit.GetWindowTextString());
    ShowPlanInStatus();
    UpdateControls();
    ChoiceChanged();
}

// A new unit starts from what the open picture and model give: their scale, or the result's width
// or height at that scale.
void CVastelleDlg::OnSizeUnitChanged() {
    const SizeUnit unit = SelectedSizeUnit();
    KeepIntSetting(u"SizeUnit", static_cast<int>(unit));
    const ModelInfo* model = SelectedModel();
    const int scale = model ? model->scale : 4;
    std::string text = std::to_string(scale);
    if (unit != SizeUnit::Factor) {
        const int side = m_source.empty()          ? 1000
                         : unit == SizeUnit::Width ? m_source.cols
                                                   : m_source.rows;
        text = std::to_string(side * scale);
    }
    SetSizeText(text);
    m_sizeTyped = unit != SizeUnit::Factor;
    KeepSetting(u"Size", m_sizeTyped ? Utf8ToWide(text) : CString());
    ReadSizeBox();
    ShowPlanInStatus();
    UpdateControls();
    ChoiceChanged();
}

void CVastelleDlg::OnSizeSpin(NMHDR* header, LRESULT* result) {
    const auto* step = reinterpret_cast<const NMUPDOWN*>(header);
    const ModelInfo* model = SelectedModel();
    const std::string fallback = std::to_string(model ? model->scale : 4);
    const std::string text = Utf16ToUtf8(m_sizeEdit.GetWindowTextString().Str());
    m_sizeEdit.SetWindowText(
        Utf8ToWide(StepSizeText(SelectedSizeUnit(), text, step->iDelta > 0 ? 1 : -1, fallback)));
    *result = 1; // the text is the size; the arrows' own position stays
}

// ---- Closing ---------------------------------------------------------------------------------

void CVastelleDlg::OnOK() {
    // Enter never closes the dialog.
}

// Ctrl+Q, Ctrl+W and the close button all end here (Esc never does). A running job is stopped,
// not waited for; an enlarged image that was never saved is not thrown away without asking.
void CVastelleDlg::OnCancel() {
    if (m_busy) {
        if (AfxMessageBox(u"Stop the upscale?", MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) ==
                IDYES &&
            m_busy)
            m_run.Stop();
        return;
    }
    // The same three answers as before opening another picture.
    if (!MayReplaceResult())
        return;
    CDialogEx::OnCancel();
}

void CVastelleDlg::OnDestroy() {
    KeepWindowPlace();
    if (m_hAccel) {
        DestroyAcceleratorTable(m_hAccel);
        m_hAccel = nullptr;
    }
    m_run.StopAndWait();
    CDialogEx::OnDestroy();
}

void CVastelleDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX)
        ShowAboutBox(m_hWnd);
    else
        CDialogEx::OnSysCommand(nID, lParam);
}

// ---- Keyboard shortcuts ----------------------------------------------------------------------

BOOL CVastelleDlg::PreTranslateMessage(MSG* msg) {
    // Esc stops a job and otherwise does nothing: a main window does not close on it.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
        if (m_busy)
            m_run.Stop();
        return TRUE;
    }
    if (m_hAccel && TranslateAcceleratorW(m_hWnd, m_hAccel, msg))
        return TRUE;
    return CDialogEx::PreTranslateMessage(msg);
}

void CVastelleDlg::ClickIfEnabled(int id) {
    CWnd* button = GetDlgItem(id);
    if (button && button->IsWindowEnabled())
        SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                    reinterpret_cast<LPARAM>(button->m_hWnd));
}

void CVastelleDlg::OnKeyAbout() {
    ShowAboutBox(m_hWnd);
}

// The zoom keys go with Fit and 1:1.
void CVastelleDlg::OnKeyZoomIn() {
    CWnd* fit = GetDlgItem(IDC_FIT);
    if (fit && fit->IsWindowEnabled())
        m_view.ZoomAboutCentre(120);
}

void CVastelleDlg::OnKeyZoomOut() {
    CWnd* fit = GetDlgItem(IDC_FIT);
    if (fit && fit->IsWindowEnabled())
        m_view.ZoomAboutCentre(-120);
}

// As the close button: through the system command, so every way of closing asks the same.
void CVastelleDlg::OnKeyClose() {
    SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

// ---- Opening images --------------------------------------------------------------------------

bool CVastelleDlg::LoadSourceImage(const CString& named) {
    // A folder opens its first image in name order; the window enlarges one at a time.
    std::error_code ignored;
    if (std::filesystem::is_directory(std::filesystem::path(NativePath(named)), ignored))
        return OpenPaths({named}, true);
    std::string error;
    return UseSourceImage(LoadImageFile(named, error), error, named, 0);
}

// Makes a picture read from `path` the source, or says why it cannot be; `others` more images
// are in the folder it was named by.
bool CVastelleDlg::UseSourceImage(ImageFile loaded, const std::string& error, const CString& path,
                                  int others) {
    cv::Mat image = loaded.pixels;
    loaded.pixels.release();
    if (image.empty()) {
        AfxMessageBox(Utf8ToWide(kOpenImageFailed) + u"\n\n" + Utf8ToWide(error),
                      MB_ICONERROR | MB_OK);
        return false;
    }
    bool shown = false;
    DisplayColours colours(loaded.metadata.icc);
    try {
        shown = m_view.SetImage(image, colours);
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    if (!shown) {
        // Nothing changes: the earlier image and result stay, shown again as far as they fit.
        CString text;
        text.Format(u"Couldn't open that image.\n\nThere is not enough memory to show a "
                    u"%d \u00D7 %d image.",
                    image.cols, image.rows);
        image.release();
        if (!m_result.empty())
            ShowResult();
        else if (!m_source.empty())
            ShowSource();
        UpdateControls();
        AfxMessageBox(text, MB_ICONERROR | MB_OK);
        return false;
    }
    ForgetPreviews();
    m_source = image;
    m_sourceFormat = loaded.format;
    m_memoryAnswer = MemoryAnswer();
    m_sourceMetadata = std::move(loaded.metadata);
    m_displayColours = colours;
    m_result.release();
    m_sourcePath = path;
    // A pasted picture has no file: its name is what Save As proposes from.
    CString name = FolderOf(path).IsEmpty() ? CString(u"pasted image") : FileNameOf(path);
    CString status;
    if (loaded.damaged) {
        // Opened all the same: what could be read may be all there is of the picture.
        status = Utf8ToWide(DamagedImageText(Utf16ToUtf8(name.Str())));
        SetWindowText(CString(u"Vastelle \u2014 ") + name + u" (damaged)");
    } else {
        status.Format(u"%s  \u2014  %d \u00D7 %d. Pick a model and click Upscale.",
                      name.GetString(), m_source.cols, m_source.rows);
        if (others > 0) {
            CString more;
            more.Format(u" %d more %s in this folder; vastelle-cli enlarges a whole folder.",
                        others, others == 1 ? u"image is" : u"images are");
            status += more;
        }
        SetWindowText(CString(u"Vastelle \u2014 ") + name);
    }
    m_status.SetWindowText(status);
    UpdateControls();
    return true;
}

// Several files chosen make a queue, or join the one there is.
void CVastelleDlg::OnOpenImage() {
    if (!QueueShown() && !MayReplaceResult())
        return;
    CFileDialog dialog(TRUE, nullptr, nullptr,
                       OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT, OpenFilter(),
                       this, 0, TRUE);
    // The open image's folder, else the one an image was last opened from.
    const CString folder = m_sourcePath.IsEmpty() ? Setting(u"OpenFolder") : FolderOf(m_sourcePath);
    if (!folder.IsEmpty())
        dialog.m_ofn.lpstrInitialDir = folder.GetString();
    if (dialog.DoModal() != IDOK)
        return;
    std::vector<CString> chosen;
    for (POSITION at = dialog.GetStartPosition(); at;)
        chosen.push_back(dialog.GetNextPathName(at));
    if (OpenPaths(chosen, true))
        KeepSetting(u"OpenFolder", FolderOf(dialog.GetPathName()));
}

// Ctrl+V: a copied file opens as a drop does; a copied picture opens as "pasted".
void CVastelleDlg::OnKeyPaste() {
    if (m_busy)
        return;
    const ClipboardPaste paste = GetClipboardPaste();
    if (paste.files.empty() && paste.bytes.empty()) {
        m_status.SetWindowText(u"The clipboard holds no image to paste.");
        return;
    }
    if (!paste.files.empty()) {
        OpenPaths(paste.files);
        return;
    }
    if (!MayReplaceResult())
        return;
    ClearQueue();
    std::string error;
    UseSourceImage(LoadImageBytes(paste.bytes, error), error, u"pasted", 0);
}

// Ctrl+C: the result, or the open image when there is none, goes to the clipboard.
void CVastelleDlg::OnKeyCopy() {
    const cv::Mat& image = m_result.empty() ? m_source : m_result;
    if (image.empty())
        return;
    HBITMAP bitmap = MatToDib(image);
    if (bitmap && SetClipboardBitmap(bitmap))
        m_status.SetWindowText(m_result.empty() ? u"Copied the image."
                                                : u"Copied the enlarged image.");
    if (bitmap)
        DeleteObject(bitmap);
}

// Every file and folder dropped: one image as Open does, more as a queue.
void CVastelleDlg::OnDropFiles(HDROP drop) {
    std::vector<CString> paths;
    const UINT count = m_busy ? 0 : DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        CString path;
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        WCHAR* buffer = path.GetBuffer(static_cast<int>(length) + 1);
        DragQueryFileW(drop, i, buffer, length + 1);
        path.ReleaseBuffer();
        if (!path.IsEmpty())
            paths.push_back(path);
    }
    DragFinish(drop);
    if (!paths.empty())
        OpenPaths(paths);
}

// ---- Upscaling -------------------------------------------------------------------------------

// Upscale, or Stop while a job runs: the job then ends after its tile, without a question. With a
// queue, Upscale enlarges every waiting entry in turn, the one shown first; Stop leaves the rest
// waiting.
void CVastelleDlg::OnUpscale() {
    if (m_busy) {
        m_runQueue = false;
        m_run.Stop();
        return;
    }
    // The preview's tiles done so far are kept for the run.
    StopPreview();
    if (QueueShown()) {
        m_runQueue = true;
        m_running = m_shown;
        StartNextInQueue();
        UpdateControls();
        return;
    }
    StartUpscale(true);
}

bool CVastelleDlg::StartUpscale(bool alone) {
    const ModelInfo* model = SelectedModel();
    if (!model || m_source.empty())
        return false;

    EnlargePlan plan;
    std::string planError;
    if (!PlanFor(*model, plan, planError)) {
        m_status.SetWindowText(Utf8ToWide(planError));
        if (alone)
            AfxMessageBox(Utf8ToWide(kUpscaleFailed) + u"\n\n" + Utf8ToWide(planError),
                          MB_ICONERROR | MB_OK);
        else
            m_queue[m_running].reason = planError;
        return false;
    }
    // Asked once for each picture, model and size: the answer stands until one of them changes.
    const MemoryAnswer asked{model->label, plan.finalSize};
    if (plan.FinalMegapixels() > kMemoryQuestionMegapixels && !(asked == m_memoryAnswer)) {
        if (AfxMessageBox(Utf8ToWide(MemoryQuestion(plan, AvailableBytes())),
                          MB_ICONWARNING | MB_YESNO) != IDYES) {
            if (!alone)
                m_queue[m_running].reason = "the result needs more memory than was allowed";
            return false;
        }
        m_memoryAnswer = asked;
    }

    m_busy = true;
    m_modelLabel = model->label;
    m_progress.SendMessage(PBM_SETPOS, 0, 0);
    m_progress.ShowWindow(SW_SHOW);
    m_status.SetWindowText(CString(u"Upscaling with ") + m_modelLabel + u"...");
    // An earlier result is not shown as if it were the one being made; it comes back if this
    // run is stopped. A preview, labelled as one, stays until the result replaces it.
    if (!m_result.empty() && !m_view.ShowsPreview())
        ShowSource();
    UpdateControls();

    UpscaleJob job;
    job.window = m_hWnd;
    job.source = m_source;
    job.plan = plan;
    job.tiles = m_tiles;
    m_runPlan = plan;
    if (!alone) {
        m_runKeepAt = m_store.NewPath();
        job.keepAt = m_runKeepAt;
    }
    // The worker makes the new pair's view copies while the bar still runs, so that showing a
    // large result does not stop the window for seconds. What the view shows is freed first, as
    // the window would, so that the two are never held at once; its last frame stays up.
    job.prepare = [source = m_source, colours = m_displayColours](const cv::Mat& result) {
        // Short of memory, the window makes what it can itself, as it would without this.
        std::shared_ptr<void> shown;
        try {
            shown = std::make_shared<PreparedPair>(PrepareComparison(source, result, colours));
        } catch (const cv::Exception&) {
        } catch (const std::bad_alloc&) {
        }
        return shown;
    };
    std::string error;
    if (!m_run.Start(std::move(job), error)) {
        // No thread to end the job: leave the busy state at once.
        m_busy = false;
        m_progress.ShowWindow(SW_HIDE);
        m_status.SetWindowText(Utf8ToWide(kUpscaleFailed));
        AfxMessageBox(Utf8ToWide(kUpscaleFailed) + u"\n\n" + Utf8ToWide(error),
                      MB_ICONERROR | MB_OK);
        UpdateControls();
        return false;
    }
    return true;
}

LRESULT CVastelleDlg::OnUpscaleProgress(WPARAM wParam, LPARAM lParam) {
    if (static_cast<LONG_PTR>(lParam) <= 0)
        return 0;
    if (m_previewing) {
        if (wParam > 0)
            m_status.SetWindowText(
                FormatString(u"Previewing %s: tile %d of %d\u2026", m_previewLabel.GetString(),
                             static_cast<int>(wParam), static_cast<int>(lParam)));
        return 0;
    }
    auto position = static_cast<int>(static_cast<unsigned long long>(wParam) * 100ULL /
                                     static_cast<unsigned long long>(lParam));
    m_progress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(position), 0);
    const UpscaleRun::Progress progress = m_run.Progressed(wParam, lParam);
    if (m_running >= 0) {
        m_queue[m_running].tilesDone = progress.done;
        m_queue[m_running].tilesTotal = progress.total;
        RefreshEntry(m_running);
    }
    if (progress.done == 0)
        return 0; // the tiles begin: nothing new to say yet
    CString status;
    status.Format(u"Upscaling with %s: tile %d of %d", m_modelLabel.GetString(), progress.done,
                  progress.total);
    if (progress.secondsLeft >= 0 && progress.done < progress.total)
        status += u", " + Utf8ToWide(TimeLeftText(progress.secondsLeft));
    m_status.SetWindowText(status + u"\u2026");
    return 0;
}

LRESULT CVastelleDlg::OnViewSetAside(WPARAM, LPARAM) {
    // Another entry of the queue is shown: it stays, and the new pair is not shown.
    if (m_running < 0 || m_running == m_shown)
        m_view.SetAside();
    m_run.ViewSetAside();
    return 0;
}

LRESULT CVastelleDlg::OnUpscaleDone(WPARAM, LPARAM) {
    if (m_previewing)
        return 0; // a stopped run's, already finished
    if (std::unique_ptr<UpscaleOutcome> outcome = m_run.Finish())
        ShowOutcome(std::move(outcome));
    return 0;
}

void CVastelleDlg::ShowOutcome(std::unique_ptr<UpscaleOutcome> outcome) {
    m_busy = false;
    m_progress.ShowWindow(SW_HIDE);

    if (m_running >= 0) {
        ShowQueueOutcome(std::move(outcome));
        return;
    }
    if (outcome->stopped) {
        m_status.SetWindowText(u"Upscale stopped.");
        if (!m_result.empty())
            ShowResult();
    } else if (!outcome->error.empty()) {
        if (!m_result.empty())
            ShowResult();
        m_status.SetWindowText(Utf8ToWide(kUpscaleFailed));
        AfxMessageBox(Utf8ToWide(kUpscaleFailed) + u"\n\n" + Utf8ToWide(outcome->error),
                      MB_ICONERROR | MB_OK);
    } else {
        m_result = outcome->result;
        m_resultLabel = ResultLabelInFileName(m_runPlan);
        // The network's work is what the time says: the reduction after it is quick.
        const double megapixels = m_runPlan.NetworkMegapixels();
        if (megapixels >= kSmallestTimedMegapixels && outcome->seconds > 0)
            KeepMeasuredSpeed(m_modelLabel, outcome->seconds * 1000 / megapixels);
        const std::shared_ptr<PreparedPair> prepared =
            std::static_pointer_cast<PreparedPair>(outcome->shown);
        m_resultSaved = false;
        CString status;
        status.Format(u"Done: %d \u00D7 %d \u2192 %d \u00D7 %d with %s in %.1f s.", m_source.cols,
                      m_source.rows, m_result.cols, m_result.rows, m_modelLabel.GetString(),
                      outcome->seconds);
        outcome.reset(); // m_result is now the only owner of the pixels
        CString size;
        size.Format(u"%d \u00D7 %d", m_result.cols, m_result.rows);
        switch (ShowResult(prepared.get())) {
        case ResultShown::Compared:
            m_status.SetWindowText(status + u" Drag the divider to compare, scroll to zoom.");
            break;
        case ResultShown::Alone:
            m_status.SetWindowText(status + u" Not enough memory to compare; the result is shown "
                                            u"alone.");
            AfxMessageBox(CString(u"Couldn't show the comparison.\n\nThere is not enough memory "
                                  u"for both images at ") +
                              size + u". The result is shown alone and can be saved.",
                          MB_ICONERROR | MB_OK);
            break;
        case ResultShown::Nothing:
            m_status.SetWindowText(status + u" Not enough memory to show it; Save As still "
                                            u"saves it.");
            AfxMessageBox(CString(u"Couldn't show the result.\n\nThere is not enough memory to "
                                  u"show a ") +
                              size + u" image. The result is kept and can be saved with Save As.",
                          MB_ICONERROR | MB_OK);
            break;
        }
    }
    UpdateControls();
}

CVastelleDlg::ResultShown CVastelleDlg::ShowResult(PreparedPair* prepared) {
    const CString afterLabel = CString(u"AI \u00B7 ") + m_modelLabel;
    if (prepared && m_view.SetComparison(std::move(*prepared), u"Bicubic", afterLabel))
        return ResultShown::Compared;
    // Nothing here may end the program when memory runs short: the result is kept whatever the
    // view can hold. The view stretches the source into its bitmap itself (bicubic), so no
    // full-size enlargement is held beside the two copies.
    try {
        // Images with alpha go in as they are: the view drops it in its own copies, so no
        // full-size colour-only copy is made on the way.
        if (m_view.SetComparison(m_source, m_result, u"Bicubic", afterLabel, m_displayColours))
            return ResultShown::Compared;
        if (m_view.HasImage())
            return ResultShown::Alone;
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    // The source is small beside its enlargement: show it rather than an empty view.
    ShowSource();
    return ResultShown::Nothing;
}

bool CVastelleDlg::ShowSource() {
    try {
        return m_view.SetImage(m_source, m_displayColours);
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

// ---- Saving ----------------------------------------------------------------------------------

bool CVastelleDlg::MayReplaceResult() {
    // A queue's results, saved or not, are what its entries say.
    const int unsaved =
        QueueShown() ? m_queue.UnsavedCount() : (!m_result.empty() && !m_resultSaved ? 1 : 0);
    if (unsaved == 0)
        return true;
    const CString question = unsaved == 1 ? CString(u"Discard the enlarged image?")
                                          : FormatString(u"Discard %d enlarged images?", unsaved);
    const WCHAR* save = QueueShown() ? u"Save All\u2026" : u"Save As\u2026";
    switch (AfxMessageBoxLabelled(question, MB_ICONWARNING | MB_YESNOCANCEL,
                                  {save, u"Discard", u"Cancel"})) {
    case IDYES:
        return QueueShown() ? SaveAllResults() : SaveResultAs();
    case IDNO:
        return true;
    default:
        return false;
    }
}

void CVastelleDlg::OnSaveAs() {
    SaveResultAs();
}

bool CVastelleDlg::SaveResultAs() {
    if (m_result.empty())
        return false;
    // The source's own format, or one that keeps what the picture has (transparency above all).
    const ImageFormat format = OutputFormatFor(m_sourceFormat, m_result.channels() == 4);
    const CString extension = Utf8ToWide(ExtensionOf(format));
    const CString proposal = ResultFileName(m_sourcePath, m_resultLabel, format);
    CString folder = FolderOf(m_sourcePath);
    if (folder.IsEmpty())
        folder = Setting(u"SaveFolder");
    CFileDialog dialog(FALSE, extension.Mid(1), proposal,
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, SaveFilter(),
                       this, 0, TRUE);
    dialog.m_ofn.lpstrInitialDir = folder.GetString();
    dialog.m_ofn.nFilterIndex = SaveFilterIndex(format);
    // JPEG and WebP quality, kept between runs.
    constexpr DWORD kQualityBox = 1;
    int quality = std::clamp(IntSetting(u"SaveQuality", SaveOptions().quality), 1, 100);
    dialog.AddText(0, u"JPEG and WebP &quality (1\u2013100):");
    dialog.AddEditBox(kQualityBox, FormatString(u"%d", quality).GetString());
    if (dialog.DoModal() != IDOK)
        return false;
    CString path = dialog.GetPathName();
    CString typed;
    if (dialog.GetEditBoxText(kQualityBox, typed) == S_OK) {
        // What is not a number keeps the quality as it was.
        const std::string digits = Utf16ToUtf8(typed.Str());
        char* end = nullptr;
        const long value = std::strtol(digits.c_str(), &end, 10);
        if (end != digits.c_str() && *end == '\0')
            quality = static_cast<int>(std::clamp(value, 1L, 100L));
        KeepIntSetting(u"SaveQuality", quality);
    }
    CWinApp* app = AfxGetApp();
    if (app)
        app->BeginWaitCursor();
    SaveOptions options;
    options.quality = quality;
    const SavedResult saved = SaveResult(path, m_result, m_sourceMetadata, options, m_modelLabel);
    if (saved.status == SaveStatus::Saved) {
        CString status = CString(u"Saved ") + path;
        if (!saved.note.empty())
            status += u"; " + Utf8ToWide(saved.note);
        m_status.SetWindowText(status);
        m_resultSaved = true;
        if (m_shown >= 0 && m_queue[m_shown].state == QueueState::Done) {
            m_queue[m_shown].saved = true;
            RemoveResultFile(m_queue[m_shown].resultFile);
            m_queue[m_shown].resultFile.Empty();
            RefreshEntry(m_shown);
        }
        KeepSetting(u"SaveFolder", FolderOf(path));
    } else {
        AfxMessageBox(Utf8ToWide(kSaveImageFailed) + u"\n\n" + Utf8ToWide(saved.error),
                      MB_ICONERROR | MB_OK);
    }
    if (app)
        app->EndWaitCursor();
    return m_resultSaved;
}

// ---- View commands ---------------------------------------------------------------------------

void CVastelleDlg::OnFit() {
    m_view.ZoomToFit();
}

void CVastelleDlg::OnActualSize() {
    m_view.ZoomActualSize();
}
