// The launcher window's template, built in so the player needs no package
// file to show it. A package may ship its own under the same resource path.
#include "shell/launch/window/HotFixView.h"

namespace shell {

// Nested object and component blocks, each closed by its own "end", so a missing one shifts
// everything after it into the wrong parent. Names such as Text, Content, Btn1 and Slider recur,
// so only the path identifies an element; renaming or moving one changes that path. At the top
// level DynamicPanel, LocalVersions and NewVersions start active, the rest with "active false".
// Panels anchored from 0 0 to 1 1 with a zero sizeDelta fill the 1280 by 720 root. Only
// PlatBarInput and DitchInput are marked as input. The text must not contain the raw string's
// closing delimiter.
const char* const kHotFixViewTemplate =
    R"TEMPLATE(# CSWindow/Prefabs/HotFixView: every panel and element the window names.
object HotFixView
 component Canvas
  sortingOrder = 1000
 end
 component RectTransform
  anchorMin = vec2 0.5 0.5
  anchorMax = vec2 0.5 0.5
  pivot = vec2 0.5 0.5
  sizeDelta = vec2 1280 720
  anchoredPosition = vec2 0 0
 end
 object DynamicPanel
  component RectTransform
   anchorMin = vec2 0 0
   anchorMax = vec2 1 1
   sizeDelta = vec2 0 0
   anchoredPosition = vec2 0 0
  end
  component Image
  end
 end
 object MessagePanel
  active false
  component RectTransform
   anchorMin = vec2 0 0
   anchorMax = vec2 1 1
   sizeDelta = vec2 0 0
   anchoredPosition = vec2 0 0
  end
  object Slider
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 400 16
    anchoredPosition = vec2 0 -260
   end
   component Image
   end
   object Fill
    component RectTransform
     anchorMin = vec2 0 0
     anchorMax = vec2 1 1
     sizeDelta = vec2 0 0
     anchoredPosition = vec2 0 0
    end
    component Image
    end
   end
   object HotFixAnim
    component RectTransform
     anchorMin = vec2 0 0.5
     anchorMax = vec2 0 0.5
     pivot = vec2 0 0.5
     sizeDelta = vec2 400 16
     anchoredPosition = vec2 0 0
    end
    object HotFixAnimImage
     component RectTransform
      anchorMin = vec2 0 0.5
      anchorMax = vec2 0 0.5
      sizeDelta = vec2 24 24
      anchoredPosition = vec2 0 0
     end
     component Image
     end
    end
   end
  end
  object Speed
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 120 32
    anchoredPosition = vec2 260 -260
   end
   component LauncherText
    text = ""
   end
  end
  object Text
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 800 40
    anchoredPosition = vec2 0 -220
   end
   component LauncherText
    text = ""
   end
  end
  object DownloadSpeed
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 300 32
    anchoredPosition = vec2 0 -300
   end
   component LauncherText
    text = ""
   end
  end
 end
 object MessagePanel2
  active false
  component RectTransform
   anchorMin = vec2 0 0
   anchorMax = vec2 1 1
   sizeDelta = vec2 0 0
   anchoredPosition = vec2 0 0
  end
  object Slider
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 400 16
    anchoredPosition = vec2 0 -260
   end
   component Image
   end
   object Fill
    component RectTransform
     anchorMin = vec2 0 0
     anchorMax = vec2 1 1
     sizeDelta = vec2 0 0
     anchoredPosition = vec2 0 0
    end
    component Image
    end
   end
  end
  object Slider3
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 400 16
    anchoredPosition = vec2 0 -260
   end
   component Image
   end
   object Fill
    component RectTransform
     anchorMin = vec2 0 0
     anchorMax = vec2 1 1
     sizeDelta = vec2 0 0
     anchoredPosition = vec2 0 0
    end
    component Image
    end
   end
  end
  object Speed
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 120 32
    anchoredPosition = vec2 260 -260
   end
   component LauncherText
    text = ""
   end
  end
  object Text
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 800 40
    anchoredPosition = vec2 0 -220
   end
   component LauncherText
    text = ""
   end
  end
  object DownloadSpeed
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 300 32
    anchoredPosition = vec2 0 -300
   end
   component LauncherText
    text = ""
   end
  end
 end
 object OneKeyPanel
  active false
  component RectTransform
   anchorMin = vec2 0 0
   anchorMax = vec2 1 1
   sizeDelta = vec2 0 0
   anchoredPosition = vec2 0 0
  end
  component Image
  end
  object TopTitle
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 600 60
    anchoredPosition = vec2 0 160
   end
   object Text
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 600 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
  object Content
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 600 200
    anchoredPosition = vec2 0 20
   end
   component LauncherText
    text = ""
   end
  end
  object CountersignBtn
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 64
    anchoredPosition = vec2 0 -150
   end
   component Image
   end
   component BriskButton
    _showPressed = true
   end
   object Text
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 200 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
 end
 object TwoKeyPanel
  active false
  component RectTransform
   anchorMin = vec2 0 0
   anchorMax = vec2 1 1
   sizeDelta = vec2 0 0
   anchoredPosition = vec2 0 0
  end
  component Image
  end
  object TopTitle
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 600 60
    anchoredPosition = vec2 0 160
   end
   object Text
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 600 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
  object Content
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 600 200
    anchoredPosition = vec2 0 20
   end
   component LauncherText
    text = ""
   end
  end
  object CountersignBtn
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 64
    anchoredPosition = vec2 150 -150
   end
   component Image
   end
   component BriskButton
    _showPressed = true
   end
   object Text
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 200 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
  object CancelBtn
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 64
    anchoredPosition = vec2 -150 -150
   end
   component Image
   end
   component BriskButton
    _showPressed = true
   end
   object Text
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 200 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
  object CloseButton
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 48 48
    anchoredPosition = vec2 320 170
   end
   component Image
   end
   component BriskButton
    _showPressed = true
   end
  end
 end
 object PermissionPanel_Yn
  active false
  component RectTransform
   anchorMin = vec2 0 0
   anchorMax = vec2 1 1
   sizeDelta = vec2 0 0
   anchoredPosition = vec2 0 0
  end
  component Image
  end
  object Desc
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 600 200
    anchoredPosition = vec2 0 40
   end
   component LauncherText
    text = ""
   end
  end
  object PermissionBtn
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 64
    anchoredPosition = vec2 0 -150
   end
   component Image
   end
   component BriskButton
    _showPressed = true
   end
   object Text
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 200 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
 end
 object Logo
  active false
  component RectTransform
   anchorMin = vec2 0.5 0.5
   anchorMax = vec2 0.5 0.5
   sizeDelta = vec2 512 256
   anchoredPosition = vec2 0 0
  end
  component Image
  end
 end
 object UserAgreementPanel
  active false
  component RectTransform
   anchorMin = vec2 0 0
   anchorMax = vec2 1 1
   sizeDelta = vec2 0 0
   anchoredPosition = vec2 0 0
  end
  component Image
  end
  object Content
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 800 300
    anchoredPosition = vec2 0 60
   end
   component LauncherText
    text = ""
   end
  end
  object Btn1
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 64
    anchoredPosition = vec2 150 -250
   end
   component Image
   end
   component BriskButton
    _showPressed = true
   end
   object Text
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 200 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
  object Btn2
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 64
    anchoredPosition = vec2 -150 -250
   end
   component Image
   end
   component BriskButton
    _showPressed = true
   end
   object Text
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 200 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
  object link1
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 40
    anchoredPosition = vec2 -220 -160
   end
   component LauncherText
    text = ""
   end
   component BriskButton
    _showPressed = true
   end
  end
  object link11
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 40
    anchoredPosition = vec2 220 -160
   end
   component LauncherText
    text = ""
   end
   component BriskButton
    _showPressed = true
   end
  end
  object link2
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 40
    anchoredPosition = vec2 -220 -200
   end
   component LauncherText
    text = ""
   end
   component BriskButton
    _showPressed = true
   end
  end
  object link22
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 40
    anchoredPosition = vec2 220 -200
   end
   component LauncherText
    text = ""
   end
   component BriskButton
    _showPressed = true
   end
  end
 end
 object UserAgreementTipsPanel
  active false
  component RectTransform
   anchorMin = vec2 0 0
   anchorMax = vec2 1 1
   sizeDelta = vec2 0 0
   anchoredPosition = vec2 0 0
  end
  component Image
  end
  object Content
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 600 200
    anchoredPosition = vec2 0 40
   end
   component LauncherText
    text = ""
   end
  end
  object Btn1
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 64
    anchoredPosition = vec2 150 -150
   end
   component Image
   end
   component BriskButton
    _showPressed = true
   end
   object Text
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 200 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
  object Btn2
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 64
    anchoredPosition = vec2 -150 -150
   end
   component Image
   end
   component BriskButton
    _showPressed = true
   end
   object Text
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 200 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
 end
 object SettPlatPanel
  active false
  component RectTransform
   anchorMin = vec2 0 0
   anchorMax = vec2 1 1
   sizeDelta = vec2 0 0
   anchoredPosition = vec2 0 0
  end
  component Image
  end
  object PlatBar
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 400 56
    anchoredPosition = vec2 0 80
   end
   component Image
   end
   object PlatBarInput
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 380 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
     input = true
    end
   end
  end
  object DitchBar
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 400 56
    anchoredPosition = vec2 0 0
   end
   component Image
   end
   object DitchInput
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 380 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
     input = true
    end
   end
  end
  object StarGame
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 200 64
    anchoredPosition = vec2 0 -120
   end
   component Image
   end
   component BriskButton
    _showPressed = true
   end
   object Text
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 200 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
 end
 object PermissionPanel_Rk
  active false
  component RectTransform
   anchorMin = vec2 0 0
   anchorMax = vec2 1 1
   sizeDelta = vec2 0 0
   anchoredPosition = vec2 0 0
  end
  component Image
  end
  object Desc
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 700 240
    anchoredPosition = vec2 0 60
   end
   component LauncherText
    text = ""
   end
  end
  object ApplyFor
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 240 64
    anchoredPosition = vec2 0 -200
   end
   component Image
   end
   component BriskButton
    _showPressed = true
   end
   object MyArialText
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 240 48
     anchoredPosition = vec2 0 0
    end
    component LauncherText
     text = ""
    end
   end
  end
  object PermissionPanelTips
   active false
   component RectTransform
    anchorMin = vec2 0.5 0.5
    anchorMax = vec2 0.5 0.5
    sizeDelta = vec2 700 400
    anchoredPosition = vec2 0 0
   end
   component Image
   end
   object ImageBG
    component RectTransform
     anchorMin = vec2 0 0
     anchorMax = vec2 1 1
     sizeDelta = vec2 0 0
     anchoredPosition = vec2 0 0
    end
    component Image
    end
    object ImageTop
     component RectTransform
      anchorMin = vec2 0.5 0.5
      anchorMax = vec2 0.5 0.5
      sizeDelta = vec2 700 60
      anchoredPosition = vec2 0 170
     end
     object BoxTitle
      component RectTransform
       anchorMin = vec2 0.5 0.5
       anchorMax = vec2 0.5 0.5
       sizeDelta = vec2 400 48
       anchoredPosition = vec2 0 0
      end
      object Text
       component RectTransform
        anchorMin = vec2 0.5 0.5
        anchorMax = vec2 0.5 0.5
        sizeDelta = vec2 400 48
        anchoredPosition = vec2 0 0
       end
       component LauncherText
        text = ""
       end
      end
     end
    end
    object TextTips
     component RectTransform
      anchorMin = vec2 0.5 0.5
      anchorMax = vec2 0.5 0.5
      sizeDelta = vec2 640 220
      anchoredPosition = vec2 0 20
     end
     component LauncherText
      text = ""
     end
    end
   end
   object Btn1
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 200 64
     anchoredPosition = vec2 150 -150
    end
    component Image
    end
    component BriskButton
     _showPressed = true
    end
    object Text
     component RectTransform
      anchorMin = vec2 0.5 0.5
      anchorMax = vec2 0.5 0.5
      sizeDelta = vec2 200 48
      anchoredPosition = vec2 0 0
     end
     component LauncherText
      text = ""
     end
    end
   end
   object Btn2
    component RectTransform
     anchorMin = vec2 0.5 0.5
     anchorMax = vec2 0.5 0.5
     sizeDelta = vec2 200 64
     anchoredPosition = vec2 -150 -150
    end
    component Image
    end
    component BriskButton
     _showPressed = true
    end
    object Text
     component RectTransform
      anchorMin = vec2 0.5 0.5
      anchorMax = vec2 0.5 0.5
      sizeDelta = vec2 200 48
      anchoredPosition = vec2 0 0
     end
     component LauncherText
      text = ""
     end
    end
   end
  end
 end
 object LocalVersions
  component RectTransform
   anchorMin = vec2 0.5 0.5
   anchorMax = vec2 0.5 0.5
   sizeDelta = vec2 400 32
   anchoredPosition = vec2 -420 -340
  end
  component LauncherText
   text = ""
  end
 end
 object NewVersions
  component RectTransform
   anchorMin = vec2 0.5 0.5
   anchorMax = vec2 0.5 0.5
   sizeDelta = vec2 400 32
   anchoredPosition = vec2 420 -340
  end
  component LauncherText
   text = ""
  end
 end
 object VnText
  active false
  component RectTransform
   anchorMin = vec2 0.5 0.5
   anchorMax = vec2 0.5 0.5
   sizeDelta = vec2 800 32
   anchoredPosition = vec2 0 320
  end
  component LauncherText
   text = ""
  end
 end
end
)TEMPLATE";

}  // namespace shell
