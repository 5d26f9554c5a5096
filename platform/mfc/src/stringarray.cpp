// CStringArray over std::vector. Out-of-range reads give an empty string and
// out-of-range writes are dropped, never a crash.
#include "mfc/cstring.h"

namespace {

// What an out-of-range index refers to; reset on every such access.
CString& Scratch()
{
    thread_local CString scratch;
    scratch.Empty();
    return scratch;
}

} // namespace

void CStringArray::SetSize(INT_PTR nNewSize) { m_items.resize(nNewSize > 0 ? static_cast<size_t>(nNewSize) : 0); }

const CString& CStringArray::GetAt(INT_PTR nIndex) const
{
    if (nIndex < 0 || nIndex >= GetSize())
        return Scratch();
    return m_items[static_cast<size_t>(nIndex)];
}

CString& CStringArray::ElementAt(INT_PTR nIndex)
{
    if (nIndex < 0 || nIndex >= GetSize())
        return Scratch();
    return m_items[static_cast<size_t>(nIndex)];
}

void CStringArray::SetAt(INT_PTR nIndex, LPCSTR newElement)
{
    if (nIndex >= 0 && nIndex < GetSize())
        m_items[static_cast<size_t>(nIndex)] = newElement;
}

INT_PTR CStringArray::Add(LPCSTR newElement)
{
    m_items.emplace_back(newElement);
    return GetSize() - 1;
}

INT_PTR CStringArray::Add(const CString& newElement)
{
    m_items.push_back(newElement);
    return GetSize() - 1;
}

void CStringArray::InsertAt(INT_PTR nIndex, LPCSTR newElement, INT_PTR nCount)
{
    if (nIndex < 0 || nCount <= 0)
        return;
    // Past the end, the array grows to reach the index first.
    if (nIndex > GetSize())
        SetSize(nIndex);
    CString value(newElement);
    m_items.insert(m_items.begin() + nIndex, static_cast<size_t>(nCount), value);
}

void CStringArray::RemoveAt(INT_PTR nIndex, INT_PTR nCount)
{
    if (nIndex < 0 || nIndex >= GetSize() || nCount <= 0)
        return;
    INT_PTR end = nIndex + nCount > GetSize() ? GetSize() : nIndex + nCount;
    m_items.erase(m_items.begin() + nIndex, m_items.begin() + end);
}
