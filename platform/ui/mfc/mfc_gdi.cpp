// Framework GDI wrappers: ownership of handles and the temporary wrappers of foreign handles.
#include "platform/mfc_gdi.h"
#include "platform/mfc.h"

#include <memory>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

struct GdiTemporaries {
    std::mutex mutex;
    // Wrappers that own their handle, so a handle selected out again comes back as its owner.
    std::unordered_map<HGDIOBJ, CGdiObject*> owners;
    std::unordered_map<HDC, CDC*> dcOwners;
    std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> objects;
    std::unordered_map<HDC, std::unique_ptr<CDC>> dcs;

    static GdiTemporaries& Get() {
        static GdiTemporaries* t = new GdiTemporaries; // outlives every static wrapper
        return *t;
    }

    // Temporaries of handles that died are dropped now and then; their pointers were only
    // valid while the handle lived.
    template <typename Map, typename Key> static void Prune(Map& map) {
        if (map.size() < 64)
            return;
        for (auto it = map.begin(); it != map.end();) {
            if (::GetObjectType(it->first) == 0)
                it = map.erase(it);
            else
                ++it;
        }
    }

    template <typename T> T* Object(HGDIOBJ handle) {
        if (!handle)
            return nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        auto owner = owners.find(handle);
        if (owner != owners.end()) {
            if (auto* typed = dynamic_cast<T*>(owner->second))
                return typed;
        }
        auto& slot = objects[handle];
        if (!slot || typeid(*slot) != typeid(T)) {
            Prune<decltype(objects), HGDIOBJ>(objects);
            auto created = std::make_unique<T>();
            created->m_hObject = handle;
            created->m_temporary = true;
            T* raw = created.get();
            objects[handle] = std::move(created);
            return raw;
        }
        return static_cast<T*>(slot.get());
    }

    CDC* Dc(HDC handle) {
        if (!handle)
            return nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        auto owner = dcOwners.find(handle);
        if (owner != dcOwners.end())
            return owner->second;
        auto it = dcs.find(handle);
        if (it != dcs.end())
            return it->second.get();
        Prune<decltype(dcs), HDC>(dcs);
        auto created = std::make_unique<CDC>();
        created->m_hDC = handle;
        created->m_hAttribDC = handle;
        created->m_temporary = true;
        CDC* raw = created.get();
        dcs[handle] = std::move(created);
        return raw;
    }

    void Own(HGDIOBJ handle, CGdiObject* owner) {
        std::lock_guard<std::mutex> lock(mutex);
        owners[handle] = owner;
        objects.erase(handle);
    }
    void Disown(HGDIOBJ handle, CGdiObject* owner) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = owners.find(handle);
        if (it != owners.end() && it->second == owner)
            owners.erase(it);
    }
    void OwnDc(HDC handle, CDC* owner) {
        std::lock_guard<std::mutex> lock(mutex);
        dcOwners[handle] = owner;
        dcs.erase(handle);
    }
    void DisownDc(HDC handle, CDC* owner) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = dcOwners.find(handle);
        if (it != dcOwners.end() && it->second == owner)
            dcOwners.erase(it);
    }
};

// ---- CGdiObject ----------------------------------------------------------------------------

CGdiObject::~CGdiObject() {
    if (!m_temporary)
        DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (!object)
        return FALSE;
    if (m_hObject)
        DeleteObject();
    m_hObject = object;
    if (!m_temporary)
        GdiTemporaries::Get().Own(object, this);
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ handle = m_hObject;
    if (handle && !m_temporary)
        GdiTemporaries::Get().Disown(handle, this);
    m_hObject = nullptr;
    return handle;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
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
    if (!m_temporary && m_hDC)
        DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
    if (!dc)
        return FALSE;
    m_hDC = dc;
    m_hAttribDC = dc;
    if (!m_temporary)
        GdiTemporaries::Get().OwnDc(dc, this);
    return TRUE;
}

HDC CDC::Detach() {
    HDC handle = m_hDC;
    if (handle && !m_temporary)
        GdiTemporaries::Get().DisownDc(handle, this);
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
    return handle;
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

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
    if (!rect)
        return;
    ::SetBkColor(m_hDC, color);
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(m_hDC, rect, brush);
    ::DeleteObject(brush);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF color) {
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
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
}
