/*
 * Builds the launcher activity's Java source from a fixed head, one of two invalidate lines and a
 * fixed tail, then renders the joined text as a template with the ActivityConfig fields. Which
 * invalidate line is used depends only on whether the project's UnityPlayerActivity.java mentions
 * UnityPlayerForActivityOrService. That file must be readable under unityLibraryPath, or the call
 * fails before any template work.
 */
#include "core/android/templates/unityactivity_java.hpp"

#include <string_view>

#include "base/file.hpp"
#include "base/template.hpp"

namespace velto::android::templates {
namespace {

// The activity source up to the line that invalidates the player view while rendering goes on in pause.
constexpr std::string_view kActivityHead = R"(package com.ostrel.sdk;

import android.content.Intent;
import android.content.res.Configuration;
import android.os.Bundle;
import android.view.KeyEvent;
import android.view.MotionEvent;

import com.ostrel.sdk.api.VeltoSDK;
import {{.SuperClassImport}};

public class VeltoSDKMainActivity extends {{.SimpleClassName}} {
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
        {{if .SupportBackPress}}super.onBackPressed();{{end}}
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
)";

// Older exports: the player is itself a view.
constexpr std::string_view kInvalidatePlayer = "        mUnityPlayer.postInvalidate();\n";
// Exports whose player is a UnityPlayerForActivityOrService: the view is its frame layout.
constexpr std::string_view kInvalidateFrameLayout = "        mUnityPlayer.getFrameLayout().postInvalidate();\n";

// The tail closes keepRenderingOnPause, which the head leaves open, so head, invalidate line and
// tail must be joined in that order. Clearing the flag here means the player is resumed in onPause
// only once per time the flag is set.
constexpr std::string_view kActivityTail = R"(        onWindowFocusChanged(true);
        isKeepRenderingOnPause = false;
    }
}
)";

}  // namespace

base::Result<std::string> CreateActivity(const ActivityConfig& cfg, const std::string& unityLibraryPath) {
  // The path is fixed below the library root: for example, "/proj/unityLibrary" reads
  // "/proj/unityLibrary/src/main/java/com/unity3d/player/UnityPlayerActivity.java".
  auto player = base::readFile(unityLibraryPath + "/src/main/java/com/unity3d/player/UnityPlayerActivity.java");
  if (!player) return base::fail(base::errorf("read UnityPlayerActivity.java: %w", player.error()));

  // This is a plain substring search over the whole file, comments included; if the name is
  // absent, the older form that invalidates mUnityPlayer directly is used.
  bool frameLayout = player->find("UnityPlayerForActivityOrService") != std::string::npos;
  std::string text(kActivityHead);
  text += frameLayout ? kInvalidateFrameLayout : kInvalidatePlayer;
  text += kActivityTail;

  // Joining happens before parsing, so the invalidate lines also pass through the template parser;
  // they hold no markers.
  auto tmpl = base::tmpl::Template::parse("VeltoSDKMainActivity", text);
  if (!tmpl) return base::fail(base::errorf("parse template: %w", tmpl.error()));
  // Unlike the application template, SuperClassImport here is only the class name, because the
  // template supplies "import" and the semicolon. When SupportBackPress is false, onBackPressed
  // calls only the SDK and skips the superclass's back handling.
  auto data = base::tmpl::Value::record("templates.ActivityConfig", {{"SimpleClassName", cfg.SimpleClassName},
                                                                     {"SuperClassImport", cfg.SuperClassImport},
                                                                     {"SupportBackPress", cfg.SupportBackPress}});
  auto out = tmpl->render(data);
  if (!out) return base::fail(base::errorf("execute template: %w", out.error()));
  return *out;
}

}  // namespace velto::android::templates
