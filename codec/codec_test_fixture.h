// The codec tests' common ground: a fresh in-memory Igor, the XDK_Utils and
// DataCodec instances, and a descriptor whose command and attribute lists a
// test fills without a device server.
#ifndef VELMOR_CODEC_CODEC_TEST_FIXTURE_H_
#define VELMOR_CODEC_CODEC_TEST_FIXTURE_H_

#include <gtest/gtest.h>
#include <tango.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/data_codec.h"
#include "device/dev_descriptor.h"
#include "host/igor_model.h"
#include "xop/xdk_utils.h"

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    igor_model::reset();
    ASSERT_EQ(XDK_Utils::init("RerurOzivur"), 0);
    ASSERT_EQ(DataCodec::init(), 0);
    device_.reset(new DevDescriptor("test/codec/1"));
  }
  void TearDown() override {
    device_.reset();
    DataCodec::cleanup();
    XDK_Utils::cleanup();
  }

  DataCodec* codec() { return DataCodec::instance(); }
  DevDescriptor* device() { return device_.get(); }

  // Adds a command to the descriptor's list; answers its index.
  int add_command(const std::string& name, int in_type, int out_type) {
    Tango::CommandInfo c;
    c.cmd_name = name;
    c.cmd_tag = 0;
    c.in_type = in_type;
    c.out_type = out_type;
    c.disp_level = Tango::OPERATOR;
    commands_.push_back(c);
    device_->set_command_list(new Tango::CommandInfoList(commands_));
    return static_cast<int>(commands_.size()) - 1;
  }

  // Adds an attribute to the descriptor's list; answers its index.
  int add_attribute(const std::string& name, int data_type, int format,
                    Tango::AttrWriteType writable = Tango::READ_WRITE) {
    Tango::AttributeInfo a;
    a.name = name;
    a.writable = writable;
    a.data_format = static_cast<Tango::AttrDataFormat>(format);
    a.data_type = data_type;
    a.max_dim_x = 1;
    a.max_dim_y = 0;
    a.disp_level = Tango::OPERATOR;
    attributes_.push_back(a);
    device_->set_attribute_list(new Tango::AttributeInfoList(attributes_));
    return static_cast<int>(attributes_.size()) - 1;
  }

  static const Tango::DevErrorList& stack() { return XDK_Utils::instance()->error_stack(); }
  static std::string top_reason() {
    return stack().length() ? stack()[stack().length() - 1].reason.in() : "";
  }
  static std::string top_desc() {
    return stack().length() ? stack()[stack().length() - 1].desc.in() : "";
  }
  static std::string top_origin() {
    return stack().length() ? stack()[stack().length() - 1].origin.in() : "";
  }

  // A numeric wave filled with values (converted like ConvertData2).
  static waveHndl numeric_wave(const std::string& path, int type, const std::vector<CountInt>& dims,
                               const std::vector<double>& values) {
    waveHndl w = igor_model::make_wave(path, type, dims);
    if (w) igor_model::set_values(w, values);
    return w;
  }
  static waveHndl text_wave(const std::string& path, const std::vector<CountInt>& dims,
                            const std::vector<std::string>& texts) {
    waveHndl w = igor_model::make_wave(path, TEXT_WAVE_TYPE, dims);
    if (w) igor_model::set_texts(w, texts);
    return w;
  }

 private:
  std::unique_ptr<DevDescriptor> device_;
  std::vector<Tango::CommandInfo> commands_;
  std::vector<Tango::AttributeInfo> attributes_;
};

#endif  // VELMOR_CODEC_CODEC_TEST_FIXTURE_H_
