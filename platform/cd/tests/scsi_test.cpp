// The ASPI manager over a scripted SCSI device list and transport.
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "plat/cd/aspi.h"
#include "plat/cd/scsi.h"

using namespace plat;

namespace {

// Answers every command with fixed bytes and remembers which node got which CDB.
class ScriptedTransport : public ScsiTransport {
 public:
  // The log belongs to the caller and must outlive the transport, which keeps only the pointer.
  ScriptedTransport(std::string path, std::map<std::string, std::vector<BYTE>>* log, bool ok)
      : path_(std::move(path)), log_(log), ok_(ok) {}
  bool CommandIn(const BYTE* cdb, std::size_t cdbLength, BYTE* data, std::size_t dataLength, unsigned) override {
    (*log_)[path_] = std::vector<BYTE>(cdb, cdb + cdbLength);
    // The reply is written only on success and only when both bytes fit; a shorter buffer is left
    // as it was. The command is logged before this, so failing nodes are recorded too.
    if (ok_ && dataLength >= 2) {
      data[0] = 0xAB;
      data[1] = 0xCD;
    }
    return ok_;
  }

 private:
  std::string path_;
  std::map<std::string, std::vector<BYTE>>* log_;
  bool ok_;
};

// Replaces the device list and the transport with scripted ones. The path decides the behaviour:
// one node cannot be opened, one opens but fails its commands, and the others answer.
class AspiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads devices_ when it is called, so a test can edit the list after SetUp and
    // before its first request.
    SetScsiDeviceLister([this] { return devices_; });
    SetScsiTransportFactory([this](const std::string& path) -> std::unique_ptr<ScsiTransport> {
      if (path == "/dev/sg-gone") return nullptr;
      return std::make_unique<ScriptedTransport>(path, &log_, path != "/dev/sg-broken");
    });
  }
  void TearDown() override {
    // Both hooks capture this fixture, so they must be removed before it is destroyed.
    SetScsiDeviceLister(nullptr);
    SetScsiTransportFactory(nullptr);
  }
  std::vector<ScsiDeviceAddress> devices_{
      {2, 0, 0, 0, 0, "/dev/sg0"},            // a disk on host 2
      {2, 0, 1, 0, 5, "/dev/sg1"},            // a CD-ROM on host 2
      {5, 0, 12, 0, 5, "/dev/sg-broken"},     // host 5, target 12: more than 8 targets
      {5, 0, 3, 1, 5, "/dev/sg-gone"},
  };
  // Keyed by node path, so a later command to the same node replaces the earlier one.
  std::map<std::string, std::vector<BYTE>> log_;
};

// Adapter numbers are positions among the distinct hosts, not host numbers: hosts 2 and 5 become
// adapters 0 and 1. The support info holds the status in its second byte and the adapter count in
// the lowest.
TEST_F(AspiTest, AdaptersAreTheDistinctHosts) {
  DWORD info = GetASPI32SupportInfo();
  EXPECT_EQ(DWORD(SS_COMP), info >> 8);
  EXPECT_EQ(2u, info & 0xFF);

  SRB_HAInquiry inquiry{};
  inquiry.SRB_Cmd = SC_HA_INQUIRY;
  inquiry.SRB_HaId = 1;
  EXPECT_EQ(DWORD(SS_COMP), SendASPI32Command(&inquiry));
  EXPECT_EQ(2, inquiry.HA_Count);
  // The highest target on host 5 is 12, and counting from 0 that makes 13 targets.
  EXPECT_EQ(13, inquiry.HA_Unique[3]);
  inquiry.SRB_HaId = 0;
  SendASPI32Command(&inquiry);
  EXPECT_EQ(0, inquiry.HA_Unique[3]);  // 0 means 8 targets
  inquiry.SRB_HaId = 2;
  EXPECT_EQ(DWORD(SS_INVALID_HA), SendASPI32Command(&inquiry));
}

// Types come from the device list without opening the node, so the broken and the missing nodes
// still report type 5. Target 3 of adapter 1 exists only at unit 1, so unit 0 there is no device.
TEST_F(AspiTest, DeviceTypesByAddress) {
  struct Case {
    BYTE ha, target, lun;
    BYTE status, type;
  } cases[] = {{0, 0, 0, SS_COMP, 0}, {0, 1, 0, SS_COMP, 5}, {1, 12, 0, SS_COMP, 5},
               {1, 3, 1, SS_COMP, 5}, {1, 3, 0, SS_NO_DEVICE, 0}, {3, 0, 0, SS_INVALID_HA, 0}};
  for (const Case& c : cases) {
    SRB_GDEVBlock block{};
    block.SRB_Cmd = SC_GET_DEV_TYPE;
    block.SRB_HaId = c.ha;
    block.SRB_Target = c.target;
    block.SRB_Lun = c.lun;
    EXPECT_EQ(DWORD(c.status), SendASPI32Command(&block)) << int(c.ha) << ":" << int(c.target);
    EXPECT_EQ(c.status, block.SRB_Status);
    // The type is compared only on success, so the zeros in the failing rows are mere fillers.
    if (c.status == SS_COMP) {
      EXPECT_EQ(c.type, block.SRB_DeviceType);
    }
  }
}

TEST_F(AspiTest, ExecRoutesTheCdbAndSignalsTheEvent) {
  BYTE reply[8] = {};
  AspiEvent done;
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = 0;
  srb.SRB_Target = 1;
  srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
  srb.SRB_BufLen = sizeof reply;
  srb.SRB_BufPointer = reply;
  srb.SRB_CDBLen = 10;
  srb.SRB_PostProc = &done;
  BYTE cdb[10] = {0x43, 0x02, 0x05, 0, 0, 0, 0, 0x13, 0x88, 0};
  std::memcpy(srb.CDBByte, cdb, 10);
  EXPECT_EQ(DWORD(SS_COMP), SendASPI32Command(&srb));
  // A wait of zero does not block, so the event must already be set when the command returns.
  EXPECT_TRUE(done.Wait(0));
  EXPECT_EQ(std::vector<BYTE>(cdb, cdb + 10), log_["/dev/sg1"]);
  EXPECT_EQ(0xAB, reply[0]);

  // The block is reused with only the address changed. Adapter 1, target 12 is the node whose
  // transport reports failure.
  srb.SRB_HaId = 1;
  srb.SRB_Target = 12;
  EXPECT_EQ(DWORD(SS_ERR), SendASPI32Command(&srb));  // the device answered with an error
  srb.SRB_Target = 3;
  srb.SRB_Lun = 1;
  EXPECT_EQ(DWORD(SS_ERR), SendASPI32Command(&srb));  // the node cannot be opened
  srb.SRB_Cmd = 9;
  EXPECT_EQ(DWORD(SS_INVALID_CMD), SendASPI32Command(&srb));
}

TEST_F(AspiTest, NoDevicesMeansNoAdapters) {
  devices_.clear();
  // The status sits above an adapter count of zero.
  EXPECT_EQ(DWORD(SS_NO_ADAPTERS) << 8, GetASPI32SupportInfo());
}

// Runs without the fixture, so it goes through OpenScsiDevice itself and no scripted transport.
TEST(ScsiDeviceTest, MissingNodeCannotBeOpened) {
  EXPECT_EQ(nullptr, OpenScsiDevice("/nonexistent/sg7"));
}

}  // namespace
