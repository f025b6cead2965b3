/*
 * Checks the generated application class and launcher activity texts against complete expected
 * sources. Application tests render each preset and derive its expected text from
 * kDefaultApplication by swapping the import line and superclass, then parse the result again as a
 * template to show that rendering does not change it. Activity tests write a
 * UnityPlayerActivity.java into a scratch library folder, because CreateActivity reads it to
 * choose how the player view is invalidated. Each variant's expected text is kUnityActivity with
 * single lines replaced, and the missing-file case checks both the message and the error kind.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/template.hpp"
#include "core/android/templates/application_java.hpp"
#include "core/android/templates/unityactivity_java.hpp"
#include "support/temp_dir.hpp"

namespace velto::android::templates {
namespace {

// The application class generated for the "default" preset.
constexpr const char* kDefaultApplication = R"(package com.ostrel.sdk;

import android.content.Context;
import androidx.annotation.NonNull;
import androidx.multidex.MultiDex;

import android.app.Application;
import com.ostrel.sdk.api.VeltoSDK;
import com.ostrel.sdk.core.utils.LanguageLocalization;

public class VeltoSDKApplication extends Application {

    @Override
    protected void attachBaseContext(Context context) {
        super.attachBaseContext(LanguageLocalization.INSTANCE.attach(context));
        MultiDex.install(context); // 64k方法数
        VeltoSDK.getInstance().onApplicationAttachBaseContext(context);
    }

    @Override
    public void onCreate() {
        super.onCreate();
        LanguageLocalization.INSTANCE.init(this);
        VeltoSDK.getInstance().onApplicationCreate(this);
    }
}
)";

// The launcher activity extending Unity's player activity, for exports whose player is a plain view.
constexpr const char* kUnityActivity = R"(package com.ostrel.sdk;

import android.content.Intent;
import android.content.res.Configuration;
import android.os.Bundle;
import android.view.KeyEvent;
import android.view.MotionEvent;

import com.ostrel.sdk.api.VeltoSDK;
import com.unity3d.player.UnityPlayerActivity;

public class VeltoSDKMainActivity extends UnityPlayerActivity {
    public boolean isKeepRenderingOnPause = false;

    @Override
    protected void onCreate(Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
        VeltoSDK.getInstance().onCreate(this, savedInstanceState);
    }

    @Override
    protected void onNewIntent(Intent intent) {
        super.onNewIntent(intent);
        VeltoSDK.getInstance().onNewIntent(this, intent);
    }

    @Override
    public void onSaveInstanceState(Bundle outState) {
        super.onSaveInstanceState(outState);
        VeltoSDK.getInstance().onSaveInstanceState(this, outState);
    }

    @Override
    public void onRestoreInstanceState(Bundle savedInstanceState) {
        super.onRestoreInstanceState(savedInstanceState);
        VeltoSDK.getInstance().onRestoreInstanceState(this, savedInstanceState);
    }

    @Override
    protected void onActivityResult(int requestCode, int resultCode, Intent data) {
        super.onActivityResult(requestCode, resultCode, data);
        VeltoSDK.getInstance().onActivityResult(this, requestCode, resultCode, data);
    }

    @Override
    public void onRequestPermissionsResult(int requestCode, String[] permissions, int[] grantResults) {
        super.onRequestPermissionsResult(requestCode, permissions, grantResults);
        VeltoSDK.getInstance().onRequestPermissionsResult(this, requestCode, permissions, grantResults);
    }

    @Override
    public void onBackPressed() {
        super.onBackPressed();
        VeltoSDK.getInstance().onBackPressed(this);
    }

    @Override
    protected void onDestroy() {
        super.onDestroy();
        isKeepRenderingOnPause = false;
        VeltoSDK.getInstance().onDestroy(this);
    }

    @Override
    protected void onStart() {
        super.onStart();
        VeltoSDK.getInstance().onStart(this);
    }

    @Override
    protected void onPause() {
        super.onPause();
        keepRenderingOnPause();
        VeltoSDK.getInstance().onPause(this);
    }

    @Override
    protected void onResume() {
        super.onResume();
        VeltoSDK.getInstance().onResume(this);
    }

    @Override
    protected void onRestart() {
        super.onRestart();
        VeltoSDK.getInstance().onRestart(this);
    }

    @Override
    protected void onStop() {
        super.onStop();
        mUnityPlayer.pause();
        VeltoSDK.getInstance().onStop(this);
    }

    @Override
    public void onLowMemory() {
        super.onLowMemory();
    }

    @Override
    public void onTrimMemory(int level) {
        super.onTrimMemory(level);
    }

    @Override
    public void onConfigurationChanged(Configuration newConfig) {
        super.onConfigurationChanged(newConfig);
        VeltoSDK.getInstance().onConfigurationChanged(this, newConfig);
    }

    @Override
    public void onWindowFocusChanged(boolean hasFocus) {
        super.onWindowFocusChanged(hasFocus);
        VeltoSDK.getInstance().onWindowFocusChanged(this, hasFocus);
    }

    @Override
    public boolean dispatchKeyEvent(KeyEvent event) {
        return super.dispatchKeyEvent(event);
    }

    @Override
    public boolean onKeyUp(int keyCode, KeyEvent event) {
        return super.onKeyUp(keyCode, event);
    }

    @Override
    public boolean onKeyDown(int keyCode, KeyEvent event) {
        VeltoSDK.getInstance().onKeyDown(this, keyCode, event);
        return super.onKeyDown(keyCode, event);
    }

    @Override
    public boolean onTouchEvent(MotionEvent event) {
        return super.onTouchEvent(event);
    }

    private void keepRenderingOnPause() {
        if (!isKeepRenderingOnPause) {
            return;
        }
        mUnityPlayer.resume();
        mUnityPlayer.postInvalidate();
        onWindowFocusChanged(true);
        isKeepRenderingOnPause = false;
    }
}
)";

// `text` with the first occurrence of `from` replaced by `to`; fails the test when `from` is absent.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Only the first occurrence is replaced, enough for the one-off lines these templates contain.
  size_t at = text.find(from);
  // EXPECT because the helper returns a value. On a miss the text comes back unchanged, so the
  // caller's comparison fails as well.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(GenerateApplication, EveryPresetExtendsItsChannelClass) {
  struct Case {
    std::string preset;
    std::string importLine;
    std::string superClass;
  } cases[] = {
      {"default", "import android.app.Application;", "Application"},
      {"maowo", "import com.huosdk.huounion.sdk.HuoUnionApplication;", "HuoUnionApplication"},
      {"meituo", "import com.mifeng.beemix.BeemixApplication;", "BeemixApplication"},
      {"mumu", "import com.netease.yofun.external.BaseApplication;", "BaseApplication"},
      {"quicksdk", "import com.quicksdk.QuickSdkApplication;", "QuickSdkApplication"},
  };
  // Together with the contains check on each distinct case, the size check makes the case list
  // match the preset table exactly.
  EXPECT_EQ(PresetConfigs.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    ASSERT_TRUE(PresetConfigs.contains(c.preset));
    auto text = Generate(PresetConfigs.at(c.preset));
    ASSERT_TRUE(text) << text.error().message();
    std::string expected = replaced(kDefaultApplication, "import android.app.Application;", c.importLine);
    // The preset's superclass replaces only the extends clause; the rest of the default text must
    // stay identical.
    expected = replaced(expected, "extends Application {", "extends " + c.superClass + " {");
    EXPECT_EQ(*text, expected);

    // The channel steps render the text once more with the distro parameters: it must come out unchanged.
    auto again = base::tmpl::Template::parse("again", *text);
    ASSERT_TRUE(again) << again.error().message();
    auto rendered = again->render(base::tmpl::Value(std::map<std::string, std::string>{{"a", "b"}}));
    ASSERT_TRUE(rendered) << rendered.error().message();
    EXPECT_EQ(*rendered, *text);
  }
}

TEST(GenerateApplication, SuperClassImportIsWrittenAsGiven) {
  // The import is inserted verbatim: the "// <&>" suffix checks that nothing is escaped or
  // trimmed.
  auto text = Generate(AppConfig{"GameApp", "import com.game.GameApp; // <&>"});
  ASSERT_TRUE(text) << text.error().message();
  // The import sits after a blank line and directly before the VeltoSDK import.
  EXPECT_NE(text->find("\n\nimport com.game.GameApp; // <&>\nimport com.ostrel.sdk.api.VeltoSDK;\n"),
            std::string::npos);
  EXPECT_NE(text->find("public class VeltoSDKApplication extends GameApp {\n"), std::string::npos);
}

class CreateActivityTest : public ::testing::Test {
 protected:
  // Writes the engine library's UnityPlayerActivity.java with `source`.
  void writePlayerActivity(const std::string& source) {
    dir_.write("unityLibrary/src/main/java/com/unity3d/player/UnityPlayerActivity.java", source);
  }
  // An absolute path under the scratch folder; unlike SourcesTest, the working directory is not
  // changed.
  std::string library() const { return dir_ / "unityLibrary"; }

  testing::ScratchDir dir_;
};

TEST_F(CreateActivityTest, PlainPlayerViewIsInvalidatedDirectly) {
  // A plain UnityPlayer field selects the direct postInvalidate call, and the output must equal
  // kUnityActivity exactly.
  writePlayerActivity("public class UnityPlayerActivity extends Activity {\n  UnityPlayer mUnityPlayer;\n}\n");
  auto text = CreateActivity(DefaultUnityActivityConfig, library());
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, kUnityActivity);
}

TEST_F(CreateActivityTest, FrameLayoutPlayerDiffersInOneLine) {
  // Only the UnityPlayerForActivityOrService declaration is present; that alone selects the
  // frame-layout call.
  writePlayerActivity("protected UnityPlayerForActivityOrService mUnityPlayer;\n");
  auto text = CreateActivity(DefaultUnityActivityConfig, library());
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, replaced(kUnityActivity, "        mUnityPlayer.postInvalidate();\n",
                            "        mUnityPlayer.getFrameLayout().postInvalidate();\n"));
}

TEST_F(CreateActivityTest, GameActivityAndBackPressSetting) {
  // An empty source still selects the plain-view path. The third ActivityConfig field set to false
  // turns off back-press pass-through.
  writePlayerActivity("");
  auto text = CreateActivity(ActivityConfig{"GameActivity", "com.game.app.GameActivity", false}, library());
  ASSERT_TRUE(text) << text.error().message();
  std::string expected =
      replaced(kUnityActivity, "import com.unity3d.player.UnityPlayerActivity;", "import com.game.app.GameActivity;");
  expected = replaced(expected, "extends UnityPlayerActivity {", "extends GameActivity {");
  // Without back-press pass-through only the SDK hears the back key.
  expected = replaced(expected, "        super.onBackPressed();\n", "        \n");
  EXPECT_EQ(*text, expected);
}

TEST_F(CreateActivityTest, MissingPlayerActivityIsAnError) {
  // No player activity is written. The error wraps the open failure with its full path and keeps
  // the NotExist kind for callers.
  auto text = CreateActivity(DefaultUnityActivityConfig, library());
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "read UnityPlayerActivity.java: open " + library() +
                                        "/src/main/java/com/unity3d/player/UnityPlayerActivity.java: no such file or "
                                        "directory");
  EXPECT_TRUE(text.error().is(base::ErrorKind::NotExist));
}

}  // namespace
}  // namespace velto::android::templates
