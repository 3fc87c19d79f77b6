// Running the About box inside a test: the box is modal, so the checks run from a timer inside
// its modal loop and close it; a guard timer ends a box the checks left open.
#pragma once

#include "about/about_box.h"
#include "platform/ui/window_impl.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QTimer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The live dialog whose caption is `caption`, or null.
inline HWND FindDialog(const std::u16string& caption) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        HWND h = HandleFromWidget(widget);
        if (h && !h->destroyed && h->kind == WindowKind::Dialog &&
            widget->windowTitle() == QString::fromStdU16String(caption))
            return h;
    }
    return nullptr;
}

// The dialog's controls in template order.
inline std::vector<HWND> Controls(HWND dialog) {
    std::vector<HWND> controls;
    for (QObject* child : dialog->widget->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (HWND h = widget ? HandleFromWidget(widget) : nullptr)
            controls.push_back(h);
    }
    return controls;
}

// Calls `open` (which runs a modal About box) and, once the box is up, `inside`
// with its handle; `inside` closes the box. Returns whether `inside` ran.
inline bool WithOpenBox(const std::function<void()>& open,
                        const std::function<void(HWND)>& inside) {
    bool ran = false;
    QObject guard;
    HWND seen = nullptr;
    QTimer::singleShot(0, &guard, [&] {
        seen = FindDialog(u"About Vastelle");
        if (!seen)
            return;
        ran = true;
        inside(seen);
    });
    QTimer::singleShot(10000, &guard, [&] {
        HWND open = seen ? seen : FindDialog(u"About Vastelle");
        if (open && !open->destroyed)
            EndDialog(open, 0);
    });
    open();
    return ran;
}

// The logo's colours as the installed icon (data/icons/vastelle.svg) draws it: the mark a user
// knows from the menu is the one the About box must show.
struct LogoColors {
    COLORREF plate = 0, outline = 0, pins = 0, core = 0;
    bool complete = false;
};

inline LogoColors IconColors() {
    auto color = [](const QStringView value) {
        const QColor c(value.toString());
        return RGB(c.red(), c.green(), c.blue());
    };
    LogoColors colors;
    QFile file(QStringLiteral(VASTELLE_SOURCE_DIR "/data/icons/vastelle.svg"));
    if (!file.open(QIODevice::ReadOnly))
        return colors;
    int found = 0;
    QXmlStreamReader svg(&file);
    while (!svg.atEnd()) {
        if (svg.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = svg.attributes();
        const QStringView fill = a.value(QLatin1String("fill")),
                          stroke = a.value(QLatin1String("stroke"));
        if (svg.name() == u"path" && !stroke.isEmpty()) {
            colors.pins = color(stroke);
            ++found;
        } else if (svg.name() == u"rect" && !stroke.isEmpty()) {
            colors.outline = color(stroke);
            ++found;
        } else if (svg.name() == u"rect" && a.value(QLatin1String("width")) == u"32") {
            colors.plate = color(fill);
            ++found;
        } else if (svg.name() == u"rect") {
            colors.core = color(fill);
            ++found;
        }
    }
    colors.complete = found == 4 && !svg.hasError();
    return colors;
}
