/*
 * Renders the Java source of the generated application class from one fixed text template, filling
 * in the superclass's simple name and its import line from an AppConfig; PresetConfigs supplies
 * the known superclasses by key.
 */
#include "core/android/templates/application_java.hpp"

#include <string_view>

#include "base/template.hpp"

namespace velto::android::templates {
namespace {

// SuperClassImport fills a whole line, so its value must carry "import" and the semicolon itself.
// attachBaseContext hands super the localized context before MultiDex and the SDK see the original
// one.
constexpr std::string_view kApplicationTemplate = R"(package com.ostrel.sdk;

import android.content.Context;
import androidx.annotation.NonNull;
import androidx.multidex.MultiDex;

{{.SuperClassImport}}
import com.ostrel.sdk.api.VeltoSDK;
import com.ostrel.sdk.core.utils.LanguageLocalization;

public class VeltoSDKApplication extends {{.SuperClassName}} {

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

}  // namespace

// Each value is {SuperClassName, SuperClassImport} in the struct's member order.
const std::map<std::string, AppConfig> PresetConfigs = {
    {"default", {"Application", "import android.app.Application;"}},
    {"maowo", {"HuoUnionApplication", "import com.huosdk.huounion.sdk.HuoUnionApplication;"}},
    {"meituo", {"BeemixApplication", "import com.mifeng.beemix.BeemixApplication;"}},
    {"mumu", {"BaseApplication", "import com.netease.yofun.external.BaseApplication;"}},
    {"quicksdk", {"QuickSdkApplication", "import com.quicksdk.QuickSdkApplication;"}},
};

base::Result<std::string> Generate(const AppConfig& cfg) {
  // The template is parsed afresh on every call.
  auto tmpl = base::tmpl::Template::parse("VeltoSDKApplication", kApplicationTemplate);
  if (!tmpl) return base::fail(base::errorf("parse template: %w", tmpl.error()));
  // The record's field names must match the template's placeholders exactly.
  auto data = base::tmpl::Value::record(
      "templates.AppConfig", {{"SuperClassName", cfg.SuperClassName}, {"SuperClassImport", cfg.SuperClassImport}});
  auto text = tmpl->render(data);
  if (!text) return base::fail(base::errorf("execute template: %w", text.error()));
  return *text;
}

}  // namespace velto::android::templates
