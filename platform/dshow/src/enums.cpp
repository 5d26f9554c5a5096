/*
 * Provides the COM enumerators for pins, filters and media types. Pins and filters come from a
 * list of references taken at creation, so later changes to the graph do not disturb a running
 * enumeration. Media types are instead asked from the pin one by one, so they follow its present
 * state. Both kinds otherwise hold just a position, which a clone takes over.
 */
#include "internal.h"

namespace qx::dshow {

namespace {

// One enumerator template over a snapshot of references.
template<class Iface, class Item, const IID& Iid> class SnapshotEnum final : public SingleInterface<Iface, Iid> {
public:
    explicit SnapshotEnum(std::vector<ComPtr<Item>> items, size_t pos = 0)
        : m_items(std::move(items))
        , m_pos(pos)
    {
    }

    // Gives fewer items than asked for at the end: with 3 items, position 2 and c = 2 it returns
    // one, sets fetched to 1 and answers S_FALSE. The count may be left out only for c = 1, where
    // the result code says enough.
    HRESULT STDMETHODCALLTYPE Next(ULONG c, Item** out, ULONG* fetched) override
    {
        if (!out)
            return E_POINTER;
        if (c != 1 && !fetched)
            return E_INVALIDARG;
        ULONG n = 0;
        while (n < c && m_pos < m_items.size()) {
            // Detach leaves the added reference with the caller, who has to release it.
            out[n++] = ComPtr<Item>(m_items[m_pos++]).Detach();
        }
        if (fetched)
            *fetched = n;
        return n == c ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG c) override
    {
        m_pos = std::min(m_items.size(), m_pos + c);
        return m_pos < m_items.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(Iface** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = new SnapshotEnum(m_items, m_pos);
        return S_OK;
    }

private:
    ~SnapshotEnum() override = default;
    std::vector<ComPtr<Item>> m_items;
    size_t m_pos;
};

class TypeEnum final : public SingleInterface<IEnumMediaTypes, IID_IEnumMediaTypes> {
public:
    TypeEnum(BasePin* pin, int pos)
        : m_pin(ComPtr<IPin>(pin))
        , m_base(pin)
        , m_pos(pos)
    {
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG c, AM_MEDIA_TYPE** out, ULONG* fetched) override
    {
        if (!out)
            return E_POINTER;
        if (c != 1 && !fetched)
            return E_INVALIDARG;
        ULONG n = 0;
        while (n < c) {
            MediaType mt;
            // Compared with S_OK because VFW_S_NO_MORE_ITEMS is a success code that FAILED would
            // let through.
            if (m_base->GetMediaType(m_pos, &mt) != S_OK)
                break;
            AM_MEDIA_TYPE* p = CreateMediaType(&mt);
            if (!p)
                break;
            // Moves on only once the copy exists, so a type whose allocation failed comes up again
            // in the next call.
            ++m_pos;
            out[n++] = p;
        }
        if (fetched)
            *fetched = n;
        return n == c ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG c) override
    {
        // Not clamped, as the number of types is learnt only by asking the pin.
        m_pos += static_cast<int>(c);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = new TypeEnum(m_base, m_pos);
        return S_OK;
    }

private:
    ~TypeEnum() override = default;
    ComPtr<IPin> m_pin; // keeps the pin's filter alive
    // The same pin as m_pin, kept under its class type because IPin has no GetMediaType; valid
    // only while m_pin holds its reference.
    BasePin* m_base;
    int m_pos;
};

} // namespace

IEnumPins* NewPinEnum(std::vector<ComPtr<IPin>> pins)
{
    return new SnapshotEnum<IEnumPins, IPin, IID_IEnumPins>(std::move(pins));
}

IEnumFilters* NewFilterEnum(std::vector<ComPtr<IBaseFilter>> filters)
{
    return new SnapshotEnum<IEnumFilters, IBaseFilter, IID_IEnumFilters>(std::move(filters));
}

IEnumMediaTypes* NewMediaTypeEnum(BasePin* pin) { return new TypeEnum(pin, 0); }

} // namespace qx::dshow
