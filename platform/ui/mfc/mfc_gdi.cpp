// Framework GDI wrappers: ownership of handles and the temporary wrappers of foreign handles.
#include "platform/mfc_gdi.h"
#include "platform/mfc.h"

#include <memory>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

// For one kind of handle: the wrapper that owns each handle, so a handle selected out again
// comes back as its owner, and the temporary wrappers made for handles nobody owns.
template <typename Handle, typename Wrapper> struct HandleWrappers {
    // Plain pointers, not owned here: a wrapper enters itself through Track when it attaches and
    // must be taken out by Detach before it goes away.
    std::unordered_map<Handle, Wrapper*> owners;
    std::unordered_map<Handle, std::unique_ptr<Wrapper>> temporaries;

    void Own(Handle handle, Wrapper* owner) {
        owners[handle] = owner;
        // The handle has an owner now, so its temporary is destroyed, and pointers to it handed
        // out earlier are no longer valid.
        temporaries.erase(handle);
    }
    void Disown(Handle handle, Wrapper* owner) {
        auto it = owners.find(handle);
        // Another wrapper may have taken the handle over since; its entry stays.
        if (it != owners.end() && it->second == owner)
            owners.erase(it);
    }
    // Temporaries of handles that died are dropped now and then; their pointers were only
    // valid while the handle lived.
    void Prune() {
        // A scan asks the system about each entry, so it waits until 64 have gathered.
        if (temporaries.size() < 64)
            return;
        for (auto it = temporaries.begin(); it != temporaries.end();) {
            if (::GetObjectType(it->first) == 0)
                it = temporaries.erase(it);
            else
                ++it;
        }
    }
};

// The process-wide tables behind FromHandle and SelectObject, with one mutex for both. The mutex
// is not recursive, so nothing run under it may lock it again. Erasing a temporary there works
// because its destructor skips DeleteObject or DeleteDC, which would come back through Track.
struct GdiTemporaries {
    std::mutex mutex;
    HandleWrappers<HGDIOBJ, CGdiObject> objects;
    HandleWrappers<HDC, CDC> dcs;

    static GdiTemporaries& Get() {
        static GdiTemporaries* t = new GdiTemporaries; // outlives every static wrapper
        return *t;
    }

    // Returns the owner if it is a T, else a temporary of exactly type T. Asking for an unowned
    // handle first as CGdiObject and then as CPen replaces the first wrapper, so the pointer
    // returned for it is no longer valid.
    template <typename T> T* Object(HGDIOBJ handle) {
        if (!handle)
            return nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        auto owner = objects.owners.find(handle);
        if (owner != objects.owners.end()) {
            if (auto* typed = dynamic_cast<T*>(owner->second))
                return typed;
        }
        auto& slot = objects.temporaries[handle];
        if (!slot || typeid(*slot) != typeid(T)) {
            objects.Prune();
            auto created = std::make_unique<T>();
            created->m_hObject = handle;
            created->m_temporary = true;
            T* raw = created.get();
            // Looked up again rather than stored through slot, because Prune may have erased that
            // entry.
            objects.temporaries[handle] = std::move(created);
            return raw;
        }
        return static_cast<T*>(slot.get());
    }

    CDC* Dc(HDC handle) {
        if (!handle)
            return nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        auto owner = dcs.owners.find(handle);
        if (owner != dcs.owners.end())
            return owner->second;
        auto it = dcs.temporaries.find(handle);
        if (it != dcs.temporaries.end())
            return it->second.get();
        dcs.Prune();
        auto created = std::make_unique<CDC>();
        created->m_hDC = handle;
        created->m_hAttribDC = handle;
        created->m_temporary = true;
        CDC* raw = created.get();
        dcs.temporaries[handle] = std::move(created);
        return raw;
    }

    // A wrapper that owns its handle is found again by it; a temporary one owns nothing.
    template <typename Handle, typename Wrapper>
    static void Track(Handle handle, Wrapper* wrapper, bool owned) {
        if (!handle || wrapper->m_temporary)
            return;
        GdiTemporaries& t = Get();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (owned)
            t.Table(wrapper).Own(handle, wrapper);
        else
            t.Table(wrapper).Disown(handle, wrapper);
    }

private:
    // The argument serves only to pick the table by the wrapper's type, so that Track can be
    // written once for both.
    HandleWrappers<HGDIOBJ, CGdiObject>& Table(CGdiObject*) { return objects; }
    HandleWrappers<HDC, CDC>& Table(CDC*) { return dcs; }
};

// ---- CGdiObject ----------------------------------------------------------------------------

CGdiObject::~CGdiObject() {
    if (!m_temporary)
        DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
    // A null handle, as a failed creation returns, leaves the current object in place. Otherwise
    // that object is deleted before the new one is taken.
    if (!object)
        return FALSE;
    if (m_hObject)
        DeleteObject();
    m_hObject = object;
    GdiTemporaries::Track(object, this, true);
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    GdiTemporaries::Track(m_hObject, this, false);
    return std::exchange(m_hObject, nullptr);
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    // Detached first, so the owner table drops the handle before the system can give its value to
    // a new object. The wrapper ends up empty even if the deletion fails.
    HGDIOBJ handle = Detach();
    return ::DeleteObject(handle);
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
    return GdiTemporaries::Get().Object<CGdiObject>(object);
}
CPen* CPen::FromHandle(HPEN pen) {
    return GdiTemporaries::Get().Object<CPen>(pen);
}
CBrush* CBrush::FromHandle(HBRUSH brush) {
    return GdiTemporaries::Get().Object<CBrush>(brush);
}
CFont* CFont::FromHandle(HFONT font) {
    return GdiTemporaries::Get().Object<CFont>(font);
}
CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
    return GdiTemporaries::Get().Object<CBitmap>(bitmap);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

// ---- CDC -----------------------------------------------------------------------------------

CDC::~CDC() {
    // A wrapper that was detached has a null handle and deletes nothing, which CPaintDC relies on.
    if (!m_temporary && m_hDC)
        DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
    if (!dc)
        return FALSE;
    // Both members name the same DC: text is measured through m_hAttribDC, while drawing and
    // selecting go through m_hDC.
    m_hDC = dc;
    m_hAttribDC = dc;
    GdiTemporaries::Track(dc, this, true);
    return TRUE;
}

HDC CDC::Detach() {
    GdiTemporaries::Track(m_hDC, this, false);
    m_hAttribDC = nullptr;
    return std::exchange(m_hDC, nullptr);
}

CDC* CDC::FromHandle(HDC dc) {
    return GdiTemporaries::Get().Dc(dc);
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr));
}

BOOL CDC::DeleteDC() {
    if (!m_hDC)
        return FALSE;
    return ::DeleteDC(Detach());
}

// The object selected before comes back as its owning wrapper if it has one of a fitting type,
// else as a temporary that must not be used once the handle is gone. Callers keep it to select it
// back before their own object is destroyed. The overloads that follow differ only in the wrapper
// type.
CGdiObject* CDC::SelectObject(CGdiObject* object) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, object ? object->m_hObject : nullptr));
}
CPen* CDC::SelectObject(CPen* pen) {
    return CPen::FromHandle(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr));
}
CBrush* CDC::SelectObject(CBrush* brush) {
    return CBrush::FromHandle(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr));
}
CFont* CDC::SelectObject(CFont* font) {
    return CFont::FromHandle(::SelectObject(m_hDC, font ? font->m_hObject : nullptr));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return CBitmap::FromHandle(::SelectObject(m_hDC, bitmap ? bitmap->m_hObject : nullptr));
}
// Hands back the old origin, so a caller can restore it after painting.
CPoint CDC::SetBrushOrg(int x, int y) {
    POINT previous;
    ::SetBrushOrgEx(m_hDC, x, y, &previous);
    return CPoint(previous);
}

CPoint CDC::MoveTo(int x, int y) {
    POINT previous;
    ::MoveToEx(m_hDC, x, y, &previous);
    return CPoint(previous);
}

// The colour also becomes the DC's background colour and stays set after the call, which later
// text drawn with an opaque background will show.
void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
    if (!rect)
        return;
    ::SetBkColor(m_hDC, color);
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(m_hDC, rect, brush);
    ::DeleteObject(brush);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF color) {
    // Width and height become the far edges, which FillRect leaves out: (10, 20, 30, 40) gives
    // {10, 20, 40, 60}, an area of 30 by 40.
    RECT r{x, y, x + width, y + height};
    FillSolidRect(&r, color);
}

CSize CDC::GetTextExtent(const CString& text) const {
    return GetTextExtent(text.GetString(), text.GetLength());
}

CSize CDC::GetTextExtent(const WCHAR* text, int length) const {
    SIZE size;
    ::GetTextExtentPoint32W(m_hAttribDC, text, length, &size);
    return CSize(size);
}

// ---- CPaintDC ------------------------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window ? window->GetSafeHwnd() : nullptr) {
    // BeginPaint fills m_ps, and EndPaint needs the same structure, so it is kept in the object.
    // If there is no DC to paint on, Attach refuses the null handle.
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
    // Must come before the base destructor runs, which would otherwise call DeleteDC on a DC that
    // EndPaint is there to release.
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
}
