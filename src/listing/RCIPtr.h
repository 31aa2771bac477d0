#ifndef FTPBRIDGE_LISTING_RCIPTR_H_
#define FTPBRIDGE_LISTING_RCIPTR_H_

#include <cstdint>

namespace nsSP {

// Base of every counted holder: the number of pointers that share it.
// The count is a plain integer: a holder never leaves the thread that made it.
class RCObject {
 public:
  virtual ~RCObject() = default;
  std::int32_t RefCount = 0;
};

// A reference-counting pointer that owns what it points to, through a
// counted holder.
template <typename T>
class RCIPtr {
 public:
  struct CountHolder : RCObject {
    explicit CountHolder(T* pointee) : Pointee(pointee) {}
    ~CountHolder() override { delete Pointee; }
    T* Pointee;
  };

  // Takes ownership of a newly made object.
  explicit RCIPtr(T* pointee) : Holder(new CountHolder(pointee)) { Holder->RefCount = 1; }
  RCIPtr(const RCIPtr& other) : Holder(other.Holder) { ++Holder->RefCount; }
  RCIPtr(RCIPtr&& other) noexcept : Holder(other.Holder) { other.Holder = nullptr; }
  RCIPtr& operator=(const RCIPtr& other) {
    RCIPtr copy(other);
    Swap(copy);
    return *this;
  }
  RCIPtr& operator=(RCIPtr&& other) noexcept {
    Swap(other);
    return *this;
  }
  ~RCIPtr() {
    if (Holder != nullptr && --Holder->RefCount == 0) delete Holder;
  }

  T* operator->() const { return Holder->Pointee; }
  T& operator*() const { return *Holder->Pointee; }
  T* get() const { return Holder == nullptr ? nullptr : Holder->Pointee; }
  std::int32_t UseCount() const { return Holder == nullptr ? 0 : Holder->RefCount; }

 private:
  void Swap(RCIPtr& other) noexcept {
    CountHolder* h = Holder;
    Holder = other.Holder;
    other.Holder = h;
  }
  CountHolder* Holder;
};

}  // namespace nsSP

#endif  // FTPBRIDGE_LISTING_RCIPTR_H_
