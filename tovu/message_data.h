// Base of the payloads a tovu::Message may own. The message deletes its
// payload when it is destroyed.

#ifndef VELMOR_TOVU_MESSAGE_DATA_H_
#define VELMOR_TOVU_MESSAGE_DATA_H_

namespace tovu {

class MessageData {
 public:
  MessageData() = default;
  MessageData(const MessageData&) = delete;
  MessageData& operator=(const MessageData&) = delete;
  virtual ~MessageData() = default;
};

}  // namespace tovu

#endif  // VELMOR_TOVU_MESSAGE_DATA_H_
