// The Tuanjie player's entry ability: starts the engine and shows the game page.
import { AbilityConstant, UIAbility, Want } from '@kit.AbilityKit';
import { window } from '@kit.ArkUI';

export default class TuanjiePlayerAbility extends UIAbility {
  // The page the window shows once it is created.
  protected pageUri: string = 'pages/Index';

  onCreate(want: Want, launchParam: AbilityConstant.LaunchParam): void {
    AppStorage.setOrCreate('tuanjieLaunchWant', want);
  }

  onWindowStageCreate(windowStage: window.WindowStage): void {
    windowStage.loadContent(this.pageUri, (err) => {
      if (err.code) {
        console.error(`failed to load ${this.pageUri}: ${JSON.stringify(err)}`);
      }
    });
  }
}
