// _ownptr<T>: the single owner of one object made with new, deleted when
// the owner goes or is given another; _ownptr<T[]> owns an array made with
// new[]. The caller allocates (new (std::nothrow), checking for null), so
// allocation failure stays a result. Move-only: ownership passes by moving
// the owner or by Release.
#ifndef KV_BASE_OWNPTR_H
#define KV_BASE_OWNPTR_H

template <class T>
class _ownptr {
public:
    _ownptr() : object(0) {}
    explicit _ownptr(T* p) : object(p) {}
    _ownptr(_ownptr&& other) : object(other.Release()) {}
    // An owner of a derived class hands its object over.
    template <class U>
    _ownptr(_ownptr<U>&& other) : object(other.Release())
    {
    }
    _ownptr& operator=(_ownptr&& other)
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    _ownptr(const _ownptr&) = delete;
    _ownptr& operator=(const _ownptr&) = delete;
    ~_ownptr() { delete object; }

    T* Get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != 0; }

    // Gives the object up without deleting it; the owner is empty after.
    T* Release()
    {
        T* p = object;
        object = 0;
        return p;
    }
    // Deletes the object held (unless it is p) and takes p.
    void Reset(T* p = 0)
    {
        T* old = object;
        object = p;
        if (old != p)
            delete old;
    }

private:
    T* object;
};

template <class T>
class _ownptr<T[]> {
public:
    _ownptr() : items(0) {}
    explicit _ownptr(T* p) : items(p) {}
    _ownptr(_ownptr&& other) : items(other.Release()) {}
    _ownptr& operator=(_ownptr&& other)
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    _ownptr(const _ownptr&) = delete;
    _ownptr& operator=(const _ownptr&) = delete;
    ~_ownptr() { delete[] items; }

    T* Get() const { return items; }
    T& operator[](decltype(sizeof 0) i) const { return items[i]; }
    explicit operator bool() const { return items != 0; }

    T* Release()
    {
        T* p = items;
        items = 0;
        return p;
    }
    void Reset(T* p = 0)
    {
        T* old = items;
        items = p;
        if (old != p)
            delete[] old;
    }

private:
    T* items;
};

#endif
