/*
 * Holds one constant text table per language variant and copies the one for the build's channel
 * into Dictionary, which L::Language searches. The copy is made once, on the first Init, so the
 * channel has to be settled before any text is asked for. No table falls back to another: an id
 * missing from the chosen table makes L::Language throw, even if other tables have it. A new id
 * therefore has to be added to every table whose channel can ask for it.
 */
#include "shell/launch/LanguageConfig.h"

#include "shell/launch/AssetDataPath.h"

namespace shell {

// A copy of the chosen table, so changing an entry here leaves the constant tables as they are.
std::map<std::int32_t, std::string> LanguageConfig::Dictionary;
// Init goes by this flag and not by whether Dictionary is empty, so clearing Dictionary alone does
// not bring the texts back.
bool LanguageConfig::built_ = false;

namespace {
using Table = std::map<std::int32_t, std::string>;

// Texts exactly as the channels' publishers supplied them.
const Table kDefault = {
    {1, "连接服务器配置..."},
    {2, "服务器配置连接失败,请检查您的网络情况！"},
    {3, "检测版本中..."},
    {4, "初始化游戏世界..."},
    {5, "您有客户端版本需要更新，请前往下载！"},
    {6, "获取服务器版本文件失败,请检查您的网络情况！"},
    {7, "本地资源文件损坏！"},
    {8, "您的设备磁盘空间不足,请清理后继续游戏！"},
    {9, "资源更新失败,是否继续尝试下载！"},
    {10, "本地版本："},
    {11, "最新版本："},
    {12, "您有<color=#00781f>$1</color>资源包需要更新，是否确定下载？"},
    {13, "资源更新"},
    {14, "资源更新失败,是否继续尝试下载！"},
    {15, "更新提示"},
    {16, "确定"},
    {17, "更新"},
    {18, "取消"},
    {19, "下载速度：$1 KB/s"},
    {100, "是否允许应用使用录音权限?"},
    {101, "是否允许应用使用存储权限?"},
    {200, "标题"},
    {201, "内容"},
    {202, "关闭按钮"},
    {203, "确定按钮"},
    {204, "申请权限"},
    {205, "权限说明"},
    {206, "《个人信息保护政策》"},
    {207, "《隐私协议》"},
};

// Traditional Chinese, except that texts 19, 206 and 207 are in simplified characters. Text 4
// names Hong Kong, Macau and Taiwan, which is one reason channel 7 cannot share this table.
const Table kChannel2 = {
    {1, "連接伺服器配置..."},
    {2, "伺服器配置連接失敗,請檢查您的網路情況！"},
    {3, "檢測版本中..."},
    {4, "初始化港澳台遊戲世界..."},
    {5, "您有客戶端版本需要更新，請前往下載！"},
    {6, "獲取伺服器版本檔失敗,請檢查您的網路情況！"},
    {7, "本地資源檔損壞"},
    {8, "您的設備磁片空間不足,請清理後繼續遊戲！"},
    {9, "資源更新失敗,是否繼續嘗試下載！"},
    {10, "本地版本："},
    {11, "最新版本："},
    {12, "您有<color=#00781f>$1</color>資源包需要更新，是否確定下載？"},
    {13, "資源更新"},
    {14, "資源更新失敗,是否繼續嘗試下載！"},
    {15, "更新提示"},
    {16, "確定"},
    {17, "更新"},
    {18, "取消"},
    {19, "下载速度：$1 KB/s"},
    {100, "是否允許應用使用錄音權限?"},
    {101, "是否允許應用使用存儲權限?"},
    {200, "標題"},
    {201, "內容"},
    {202, "關閉按鈕"},
    {203, "確定按鈕"},
    {204, "申請權限"},
    {205, "權限說明"},
    {206, "《个人信息保护政策》"},
    {207, "《隐私协议》"},
};

// Traditional Chinese throughout. It differs from kChannel2 in texts 4, 19, 100, 101 and 204 to
// 207, so a change to another text usually belongs in both tables.
const Table kChannel7 = {
    {1, "連接伺服器配置..."},
    {2, "伺服器配置連接失敗,請檢查您的網路情況！"},
    {3, "檢測版本中..."},
    {4, "初始化遊戲世界..."},
    {5, "您有客戶端版本需要更新，請前往下載！"},
    {6, "獲取伺服器版本檔失敗,請檢查您的網路情況！"},
    {7, "本地資源檔損壞"},
    {8, "您的設備磁片空間不足,請清理後繼續遊戲！"},
    {9, "資源更新失敗,是否繼續嘗試下載！"},
    {10, "本地版本："},
    {11, "最新版本："},
    {12, "您有<color=#00781f>$1</color>資源包需要更新，是否確定下載？"},
    {13, "資源更新"},
    {14, "資源更新失敗,是否繼續嘗試下載！"},
    {15, "更新提示"},
    {16, "確定"},
    {17, "更新"},
    {18, "取消"},
    {19, "下載速度：$1 KB/s"},
    {100, "是否允許應用使用錄音許可權?"},
    {101, "是否允許應用使用存儲許可權?"},
    {200, "標題"},
    {201, "內容"},
    {202, "關閉按鈕"},
    {203, "確定按鈕"},
    {204, "申請許可權"},
    {205, "許可權說明"},
    {206, "《個人資訊保護政策》"},
    {207, "《隱私協議》"},
};

// Korean. Texts 201 and 205 are full sentences here, where the Chinese tables have short labels,
// so whatever shows them needs room for several lines. The two pieces of 205 are joined by the
// compiler, and the blank that ends the first piece keeps the words apart.
const Table kChannel3 = {
    {1, "서버 연결..."},
    {2, "서버 연결에 실패하였습니다. 네트워크 상태를 확인하십시오!"},
    {3, "버전 확인 중..."},
    {4, "로딩 중..."},
    {5, "클라이언트 버전이 있습니다. 다운로드 부탁드립니다!"},
    {6, "서버 버전 파일을 가져오는 데 실패했습니다. 네트워크 상황을 확인하십시오!"},
    {7, "로컬 자원 파일 훼손"},
    {8, "장치 디스크 공간이 부족합니다. 청소 후 계속 게임!"},
    {9, "리소스 업데이트 실패, 계속 다운로드 시도할 수 있습니까?"},
    {10, "로컬 버전:"},
    {11, "최신 버전:"},
    {12, "<color=#00781f>$1</color>용량의 리소스가 다운로드 필요합니다.업데이트 진행하시겠습니까?"},
    {13, "리소스 업데이트"},
    {14, "리소스 업데이트 실패, 계속 다운로드 시도할 수 있습니까?"},
    {15, "업데이트알림"},
    {16, "확인"},
    {17, "업데이트"},
    {18, "취소"},
    {19, "다운로드 속도： $1 KB/s"},
    {100, "녹음 권한?"},
    {101, "기억 권한?"},
    {200, "권한설명"},
    {201, "필요한 권한이 거절되었습니다. 권한을 부여한 후 해당기능이 진행할 수 있습니다."},
    {202, "close"},
    {203, "계속"},
    {204, "다음"},
    {205,
     "게임 시작은 저장 기능을 사용해야 합니다.저장 접근권한을 허용해 주세요.\n\n게임 기능은 마이크를 사용하여 음성 "
     "메시지를 보내야 합니다. ‘마이크‘ 접근권한을 허용해 주세요."},
    {206, "《个人信息保护政策》"},
    {207, "《隐私协议》"},
};

// Vietnamese, with 206 and 207 left in Chinese. The blank that ends texts 10 and 11 is part of the
// text and reaches the caller unchanged.
const Table kChannel5 = {
    {1, "Kết nối thiết lập máy chủ..."},
    {2, "Kết nối thiết lập máy chủ thất bại, hãy kiểm tra lại đường truyền!"},
    {3, "Đang kiểm tra phiên bản..."},
    {4, "Đang vào trò chơi (đang giải nén, không tốn dung lượng)"},
    {5, "Có phiên bản cần cập nhập, hãy tải xuống!"},
    {6, "Nhận tập tin phiên bản máy chủ thất bại, hãy kiểm tra lại đường truyền!"},
    {7, "Văn bản tài nguyên bản địa bị hỏng"},
    {8, "Thiết bị không đủ ổ cứng, hãy xử lý rồi tiếp tục chơi game!"},
    {9, "Cập nhật tài nguyên thất bại, muốn thử lại?"},
    {10, "Bản nội địa: "},
    {11, "Bản mới nhất: "},
    {12, "Có <color=#00781f>$1</color> gói tài nguyên cần cập nhật, đồng ý tải?"},
    {13, "Cập nhật tài nguyên"},
    {14, "Cập nhật tài nguyên thất bại, muốn thử lại?！"},
    {15, "Nhắc nhở cập nhật"},
    {16, "Đồng ý"},
    {17, "Cập nhật"},
    {18, "Hủy"},
    {19, "Tốc độ tải: $1 KB/s"},
    {100, "Cho phép ứng dụng có quyền ghi âm?"},
    {101, "Cho phép ứng dụng có quyền lưu trữ?"},
    {200, "Tiêu đề"},
    {201, "nội dung"},
    {202, "Tắt Nút bấm"},
    {203, "Xác nhận Nút bấm"},
    {204, "Yêu cầu quyền"},
    {205, "Mô tả quyền"},
    {206, "《个人信息保护政策》"},
    {207, "《隐私协议》"},
};

// English, with a different set of ids: 200 to 207 are absent and 102 exists only here. Text 19
// asks about leaving the game instead of showing a download speed, and has no "$1", so a parameter
// passed for it is ignored.
const Table kChannel14 = {
    {1, "Connecting to server..."},
    {2, "Failed to connect to the server, please check the network!"},
    {3, "Detecting version..."},
    {4, "Building the World..."},
    {5, "You have a new version that needs to be updated, please go to download it!"},
    {6, "Failed to get the server version file, please check your network!"},
    {7, "Local resource file is corrupt!"},
    {8, "Your device has insufficient disc space, please clean up and continue to play!"},
    {9, "Failed to update resources, please try to download again!"},
    {10, "Local version:"},
    {11, "Latest version:"},
    {12, "You have <colour=#00781f>$1</colour> resource packs to update, are you sure to download them?"},
    {13, "Resource Updates"},
    {14, "Resource update failed, continue to download?"},
    {15, "Update Tip"},
    {16, "Confirm"},
    {17, "Update"},
    {18, "Cancel"},
    {19, "exit game?"},
    {100, "Are apps allowed to use recording permissions?"},
    {101, "Are apps allowed to use storage permissions?"},
    {102,
     "Login to the game failed, please close the game after entering the game from the Flash center or board game "
     "icon!"},
};
}  // namespace

// Returns a reference to the constant table, without copying it. Channels with no case of their
// own, such as 0, 1 and 6, get the simplified Chinese default.
const std::map<std::int32_t, std::string>& LanguageConfig::TableFor(std::int32_t channel) {
  switch (channel) {
    case 2:
      return kChannel2;
    case 3:
      return kChannel3;
    case 5:
      return kChannel5;
    case 7:
      return kChannel7;
    case 14:
      return kChannel14;
    default:
      return kDefault;
  }
}

void LanguageConfig::Init() {
  if (built_) return;
  // The channel is read only here. A script that changes ChannelStatus after the first text still
  // gets texts from the earlier table.
  Dictionary = TableFor(AssetDataPath::ChannelStatus);
  // Set after the copy, so if the copy throws, the next call tries again.
  built_ = true;
}

// Both values have to be reset together: with the flag still set, Init would return early and each
// lookup would fail on an empty Dictionary.
void LanguageConfig::ResetForTests() {
  Dictionary.clear();
  built_ = false;
}

}  // namespace shell
