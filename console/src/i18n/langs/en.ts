import type { Catalogue } from '../catalogue'

// English texts. `system.version` opens with a full-width parenthesis and closes with an
// ASCII one, as the product has always shown it.
const en: Catalogue = {
  tabList: {
    language: 'English',
    game: 'Game',
    relay: 'Relay',
    audio: 'Audio',
    combine: 'Combine',
    setting: 'Setting',
  },
  menuList: {
    themeList: 'List of topics',
  },
  system: {
    masterState: 'Board State',
    setting: 'Setting',
    import1: 'Import',
    out: 'Log out',
    messageText: 'Do you want to exit the shop?',
    version: 'Korvane（KRV)',
    version1: ' Tervolt Provide Technical Support',
    export: 'Export',
    import: 'Import',
    dev: 'DevMode',
    upload: 'Upload',
    synchronization: 'Sync',
  },
  login: {
    title: 'Scan login',
    notice: 'QR code expired, click refresh',
    notice1: 'Please scan the code by using WeChat',
    efficacy: 'seconds invalid',
  },
  shop: {
    title: 'Please select the shop',
    none: 'This account has no shop',
    again: 'Log in again',
  },
  moduleBox: {
    title: 'Select the running state',
  },
  customBtn: {
    confirm: 'Yes',
    cancel: 'No',
    save: 'Save',
    quit: 'Quit',
  },
  dialogBox: {
    title: 'Update Name',
    moduleName: 'Module Name',
    systemName: 'System Name',
    number: 'System Number',
    themeName: 'Theme Name',
    shopName: 'Shop Name',
    title1: 'Please enter your password',
    password: 'Password',
  },
  home: {
    hidden: 'Hidden',
    visible: 'Visible',
    sort: 'DragSort',
    write: 'UpdateName',
    messageConfirm: 'Are you sure to save the setting?',
    messageCancel: 'Do you want to exit setting mode?',
  },
  notify: {
    home: 'Failed to save setting file',
    home1: 'Save successfully',
    system: 'Upload failure, check your network connection, again click',
    system1: 'Synchronous failure, check your network connection',
    system2: 'Import successfully, the page will be automatically updated',
    system3: 'Import Failed, Please contact a technician',
    module: 'Audio Busy',
    login: 'Login Successfully',
    login1: 'Go into setting mode',
    login2: 'No permission',
    dialogBox: 'Enter password, click save',
    service: 'Request timeout',
    service1: 'Request failed',
    webSocket: 'Failed to connect, click reconnection',
    webSocket1: 'Send Failed',
    shop: 'No Theme',
  },
}

export default en
