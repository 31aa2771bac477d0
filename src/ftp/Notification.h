#ifndef FTPBRIDGE_FTP_NOTIFICATION_H_
#define FTPBRIDGE_FTP_NOTIFICATION_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ftp/ServerReply.h"

namespace nsHelper {

// One side of a two-way link between subjects and observers: an ordered set
// of partners. Partner B is in A's set exactly when A is in B's set.
template <typename PartnerPtr, typename SelfPtr>
class CObserverPatternBase {
 public:
  CObserverPatternBase() = default;
  CObserverPatternBase(const CObserverPatternBase&) = delete;
  CObserverPatternBase& operator=(const CObserverPatternBase&) = delete;

  // Links both sides; attaching a linked pair again changes nothing.
  bool Attach(PartnerPtr partner) {
    if (partner == nullptr || !Partners.insert(partner).second) return false;
    partner->Attach(Self());
    return true;
  }

  bool Detach(PartnerPtr partner) {
    auto it = Partners.find(partner);
    if (it == Partners.end()) return false;
    Partners.erase(it);
    partner->Detach(Self());
    return true;
  }

  bool IsAttached(PartnerPtr partner) const { return Partners.count(partner) != 0; }
  const std::set<PartnerPtr>& PartnerSet() const { return Partners; }

 protected:
  ~CObserverPatternBase() = default;

  // Called by the most derived side's destructor, while the side is still
  // whole: every partner forgets this side.
  void DetachAll() {
    while (!Partners.empty()) Detach(*Partners.begin());
  }

 private:
  SelfPtr Self() { return static_cast<SelfPtr>(this); }
  std::set<PartnerPtr> Partners;
};

}  // namespace nsHelper

namespace nsFTP {

class CNotification;
class TObserverSet;

// Observer of a session. Every event has an empty default.
class CNotification : public nsHelper::CObserverPatternBase<TObserverSet*, CNotification*> {
 public:
  virtual void OnError(const std::string& /*message*/, const std::string& /*source*/,
                       std::int32_t /*line*/) {}
  virtual void OnDataReceiveStarted() {}
  virtual void OnDataReceiveEnded(std::int64_t /*total*/) {}
  // Block events go to a transfer's progress observer, which counts. The
  // buffer is the session's block buffer; it holds the block's bytes only
  // for an endpoint that takes block by block (a local file takes the bytes
  // of a whole bulk at once, straight from the bulk).
  virtual void OnBlockReceived(const std::vector<char>& /*buffer*/, std::int32_t /*count*/) {}
  virtual void OnBlockSent(const std::vector<char>& /*buffer*/, std::int32_t /*count*/) {}
  virtual void OnDownloadStarting(const std::string& /*remote*/, const std::string& /*local*/,
                                  std::int64_t /*size*/) {}
  virtual void OnUploadStarting(const std::string& /*local*/, const std::string& /*remote*/,
                                std::int64_t /*size*/) {}
  virtual void OnDownloadFinished(const std::string& /*remote*/, const std::string& /*local*/,
                                  std::int64_t /*size*/) {}
  virtual void OnUploadFinished(const std::string& /*local*/, const std::string& /*remote*/,
                                std::int64_t /*size*/) {}
  virtual void OnCommand(const std::string& /*line*/) {}
  virtual void OnReply(const CServerReply& /*reply*/) {}

 protected:
  ~CNotification() { DetachAll(); }
};

// The observers of one session; it does not own them.
class TObserverSet : public nsHelper::CObserverPatternBase<CNotification*, TObserverSet*> {
 public:
  virtual ~TObserverSet() { DetachAll(); }
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_NOTIFICATION_H_
