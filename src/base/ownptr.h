// _ownptr<T>: the single owner of one object made with new, deleted when
// the owner goes or is given another; _ownptr<T[]> owns an array made with
// new[]. The caller allocates (new (std::nothrow), checking for null), so
// allocation failure stays a result. Move-only: ownership passes by moving
// the owner or by Release.
#ifndef KV_BASE_OWNPTR_H
#define KV_BASE_OWNPTR_H

// What both forms share; array says which delete frees the block.
template <class T, bool array>
class _ownptrcore {
public:
    _ownptrcore(const _ownptrcore&) = delete;
    _ownptrcore& operator=(const _ownptrcore&) = delete;
    ~_ownptrcore() { Free(held); }

    T* Get() const { return held; }
    explicit operator bool() const { return held != 0; }

    // Gives the block up without freeing it; the owner is empty after.
    T* Release()
    {
        T* p = held;
        held = 0;
        return p;
    }
    // Frees the block held (unless it is p) and takes p.
    void Reset(T* p = 0)
    {
        T* old = held;
        held = p;
        if (old != p)
            Free(old);
    }

protected:
    explicit _ownptrcore(T* p) : held(p) {}
    static void Free(T* p)
    {
        if (array)
            delete[] p;
        else
            delete p;
    }
    T* held;
};

template <class T>
class _ownptr : public _ownptrcore<T, false> {
public:
    _ownptr() : _ownptrcore<T, false>(0) {}
    explicit _ownptr(T* p) : _ownptrcore<T, false>(p) {}
    _ownptr(_ownptr&& other) : _ownptrcore<T, false>(other.Release()) {}
    // An owner of a derived class hands its object over.
    template <class U>
    _ownptr(_ownptr<U>&& other) : _ownptrcore<T, false>(other.Release())
    {
    }
    _ownptr& operator=(_ownptr&& other)
    {
        if (this != &other)
            this->Reset(other.Release());
        return *this;
    }

    T* operator->() const { return this->held; }
    T& operator*() const { return *this->held; }
};

template <class T>
class _ownptr<T[]> : public _ownptrcore<T, true> {
public:
    _ownptr() : _ownptrcore<T, true>(0) {}
    explicit _ownptr(T* p) : _ownptrcore<T, true>(p) {}
    _ownptr(_ownptr&& other) : _ownptrcore<T, true>(other.Release()) {}
    _ownptr& operator=(_ownptr&& other)
    {
        if (this != &other)
            this->Reset(other.Release());
        return *this;
    }

    T& operator[](decltype(sizeof 0) i) const { return this->held[i]; }
};

#endif
