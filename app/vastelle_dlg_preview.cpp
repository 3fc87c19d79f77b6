// The preview: the part of the result the view would show, enlarged before the whole run, so
// that models and sizes can be compared without waiting for each.
#include "app/vastelle_dlg.h"

#include "app/dialog_settings.h"

#include "common/helpers.h"
#include "common/time_texts.h"
#include "pipeline/preview.h"
#include "platform/cstring.h"

#include <algorithm>

namespace {

CString PreviewLabel(const CString& modelLabel) {
    return CString(u"Preview \u00B7 AI \u00B7 ") + modelLabel;
}

} // namespace

void CVastelleDlg::RequestPreview(bool moved) {
    if (m_busy || m_source.empty() || !m_sizeValid || !SelectedModel())
        return;
    if (moved && !m_view.ShowsPreview())
        return;
    if (m_previewing) {
        // The one running ends after its tile; the new one starts from its outcome.
        m_previewWanted = true;
        m_run.Stop();
        return;
    }
    StartPreview();
}

void CVastelleDlg::StopPreview() {
    m_previewWanted = false;
    if (!m_previewing)
        return;
    m_run.StopAndWait();
    m_run.Finish(); // its outcome, stopped or not, is of no use
    m_previewing = false;
}

void CVastelleDlg::ForgetPreviews() {
    StopPreview();
    ++m_previewGeneration;
    m_tiles->Clear();
}

bool CVastelleDlg::StartPreview() {
    const ModelInfo* model = SelectedModel();
    if (m_busy || m_previewing || m_source.empty() || !model || !m_sizeValid || !m_view.HasImage())
        return false;
    EnlargePlan plan;
    std::string error;
    if (!PlanFor(*model, plan, error))
        return false;
    // The result of this choice is there already: it is what the view shows.
    if (!m_result.empty() && m_result.size() == plan.finalSize &&
        m_resultLabel == ResultLabelInFileName(plan)) {
        if (m_view.ShowsPreview() || !m_view.ShowsPair())
            ShowResult();
        return false;
    }
    const SIZE device = m_view.DevicePixels();
    const CSize shown = m_view.ImageSize();
    if (device.cx <= 0 || device.cy <= 0 || shown.cx <= 0 || shown.cy <= 0)
        return false;

    // Where the view looks and how near, in the new result's pixels. A preview of another
    // size, the picture alone or a result are placed again: at 1:1, or nearer if the view was.
    const double toFinalX = static_cast<double>(plan.finalSize.width) / shown.cx;
    const double toFinalY = static_cast<double>(plan.finalSize.height) / shown.cy;
    const CCompareView::ImagePoint at = m_view.CentrePoint();
    const CCompareView::ImagePoint centre{at.x * toFinalX, at.y * toFinalY};
    const bool placeView = !(m_view.ShowsPreview() && shown.cx == plan.finalSize.width &&
                             shown.cy == plan.finalSize.height);
    double zoom = m_view.Zoom() / toFinalX;
    if (placeView)
        zoom = std::max(zoom, 1.0);
    const cv::Rect2d visible(centre.x - device.cx / (2 * zoom), centre.y - device.cy / (2 * zoom),
                             device.cx / zoom, device.cy / zoom);
    const cv::Rect region =
        PreviewRegion(plan.finalSize, {centre.x, centre.y}, {device.cx, device.cy}, visible);
    if (region.empty())
        return false;
    // What the view shows is enlarged already.
    if (!placeView && m_previewLabel == model->label && (region & m_previewPlace) == region)
        return false;

    UpscaleJob job;
    job.window = m_hWnd;
    job.source = m_source;
    job.plan = plan;
    job.previewRegion = region;
    job.tiles = m_tiles;
    std::string startError;
    if (!m_run.Start(std::move(job), startError))
        return false;
    m_previewing = true;
    m_previewPlan = plan;
    m_previewLabel = model->label;
    m_previewRunGeneration = m_previewGeneration;
    m_previewPlaceView = placeView;
    m_previewCentre = centre;
    m_previewZoom = zoom;
    return true;
}

void CVastelleDlg::ShowPreviewOutcome(std::unique_ptr<UpscaleOutcome> outcome) {
    m_previewing = false;
    const bool current = m_previewRunGeneration == m_previewGeneration;
    if (m_previewWanted) {
        m_previewWanted = false;
        if (!StartPreview())
            ShowPlanInStatus();
        return;
    }
    if (!current || outcome->stopped || m_busy) {
        if (!m_busy)
            ShowPlanInStatus();
        return;
    }
    if (!outcome->error.empty()) {
        m_status.SetWindowText(CString(u"Couldn't preview ") + m_previewLabel + u": " +
                               Utf8ToWide(outcome->error));
        return;
    }
    // The preview lies over the picture alone: a result shown gives way to it (it stays, for
    // Save As).
    if (!m_view.ShowsPreview() && m_view.ShowsPair() && !ShowSource())
        return;
    PreparedPair pair;
    try {
        pair = PrepareComparison(outcome->bicubic, outcome->result, m_displayColours);
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    const cv::Rect& place = outcome->place;
    const RECT placeRect{place.x, place.y, place.x + place.width, place.y + place.height};
    const SIZE whole{m_previewPlan.finalSize.width, m_previewPlan.finalSize.height};
    if (!m_view.SetPreview(std::move(pair), placeRect, whole, u"Bicubic",
                           PreviewLabel(m_previewLabel),
                           m_previewPlaceView ? &m_previewCentre : nullptr, m_previewZoom)) {
        ShowPlanInStatus();
        return;
    }
    m_previewPlace = place;
    CString what = m_previewLabel;
    if (m_previewPlan.Resamples())
        what += FormatString(u" to %d \u00D7 %d", whole.cx, whole.cy);
    // Short enough for the status line of a window at its first size.
    CString status = FormatString(u"Preview of %s in %.1f s", what.GetString(), outcome->seconds);
    if (const double seconds =
            MachineSpeeds().Seconds(m_previewPlan.model, m_previewPlan.NetworkMegapixels());
        seconds > 0)
        status += u"; the whole picture takes " + Utf8ToWide(AboutDurationText(seconds));
    m_status.SetWindowText(status + u". Click Upscale.");
    UpdateControls();
}

void CVastelleDlg::ChoiceChanged() {
    ++m_previewGeneration;
    RequestPreview(false);
}

LRESULT CVastelleDlg::OnPreviewProgress(WPARAM wParam, LPARAM lParam) {
    if (!m_previewing || wParam == 0 || static_cast<LONG_PTR>(lParam) <= 0)
        return 0;
    m_status.SetWindowText(FormatString(u"%s Previewing: tile %d of %d\u2026",
                                        m_planStatus.GetString(), static_cast<int>(wParam),
                                        static_cast<int>(lParam)));
    return 0;
}

LRESULT CVastelleDlg::OnPreviewDone(WPARAM, LPARAM) {
    // A stopped preview's end comes after StopPreview has finished it.
    if (!m_previewing)
        return 0;
    if (std::unique_ptr<UpscaleOutcome> outcome = m_run.Finish())
        ShowPreviewOutcome(std::move(outcome));
    return 0;
}

void CVastelleDlg::OnViewMoved() {
    RequestPreview(true);
}
