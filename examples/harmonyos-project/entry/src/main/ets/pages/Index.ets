// The game page: the Tuanjie player's surface.
@Entry
@Component
struct Index {
  build() {
    XComponent({ id: 'tuanjie_player', type: XComponentType.SURFACE, libraryname: 'tuanjie' })
      .width('100%')
      .height('100%')
  }
}
