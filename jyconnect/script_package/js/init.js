// The JY-connect script package, evaluated first in the session's hidden page. It keeps the session's identity,
// chooses the sign-in route and serves the user-information call. The native objects it calls (oauth, openApi,
// openapi) are defined by the session after this file runs, so every call looks them up when it runs.
// ES5 only: the page's engine refuses arrow functions and `let`.
var kestrel = kestrel || {};

(function () {
  var appId = '';
  var askedForUserInfo = false;
  var userInfoCallbacks = {};
  var jySignInScheme = 'mjyOpensdkSSoLogin://';

  function global(name) {
    var root = (function () { return this; })();
    return root[name];
  }

  kestrel.scriptPackage = { name: 'avatar-jyconnect', version: 1 };
  kestrel.config = { openApiBase: 'https://openapi.invalid/' };

  kestrel.oauth = kestrel.oauth || { accessToken: '', openId: '', expirationDate: 0 };

  // Sign-in: through the JY app when it takes sign-in requests, otherwise the web sign-in kit.
  function signIn(permissions) {
    var openApi = global('openApi');
    var openapi = global('openapi');
    var oauth = global('oauth');
    var viaApp = openApi && openApi.isAppVersion(JSON.stringify({ jy: jySignInScheme })) === 'true';
    if (viaApp && openapi) {
      var name = openapi.saveDictionary(JSON.stringify({
        permission: permissions,
        appid: appId,
        ResponseType: 'token',
        jsVersion: openapi.getJSVersion(),
        bundleId: openapi.getBundleIdentifier()
      }));
      if (name) {
        var url = jySignInScheme + 'SSoLogin/kestrel' + appId + '/' + name + '?generalpastboard=0';
        return openapi.openURL(JSON.stringify({ url: url }));
      }
    }
    if (oauth) {
      return oauth.authorizeInWebviewKitWithParams(JSON.stringify({
        permission: permissions,
        appid: appId,
        appScheme: 'kestrel' + appId
      }));
    }
    return 'false';
  }

  kestrel.kauth = {
    init: function (id) {
      appId = String(id);
      // Registers the app with JY messaging (its mobile-JY id becomes the scheme JY answers shares on).
      var oauth = global('oauth');
      if (oauth) { oauth.registJYAPIWithJYAppId(JSON.stringify({ appid: appId })); }
      return 'true';
    },
    login: function (permissions) { return signIn(permissions); },
    inAuth: function (permissions) { return signIn(permissions); }
  };

  kestrel.result = {
    loginComplete: function (token, openId, expiry) {
      kestrel.oauth.accessToken = token;
      kestrel.oauth.openId = openId;
      kestrel.oauth.expirationDate = expiry;
    },
    shouldUserGetUserInfo: function () { return askedForUserInfo ? 'true' : 'false'; },
    // A script HTTP call ended; its result waits under the callback name.
    httpResponse: function (callback) {
      var oauth = global('oauth');
      if (!oauth) { return; }
      var kind = userInfoCallbacks[callback];
      delete userInfoCallbacks[callback];
      var key = JSON.stringify({ key: callback, callback: callback });
      if (kind === 'show') {
        oauth.httpJsResponseCallbackUserInfo(key);
        askedForUserInfo = false;
      } else if (kind === 'quiet') {
        oauth.httpJsResponseNotShowCallbackUserInfo(key);
      } else {
        oauth.httpJsResponseCallback(key);
      }
    }
  };

  kestrel.localresult = {
    // An incoming URL (URL-encoded): sign-in replies of the callback scheme go to the native reply handling.
    handleAuthorizeResult: function (encodedURL) {
      var oauth = global('oauth');
      var url = '';
      try { url = decodeURIComponent(String(encodedURL).replace(/\+/g, ' ')); } catch (e) { return 'NO'; }
      if (!oauth || url.indexOf('kestrel' + appId + '://') !== 0) { return 'NO'; }
      return oauth.jsCallHandleOpenURLByOAuth(JSON.stringify({ urlStr: encodedURL })) === 'YES' ? 'YES' : 'NO';
    }
  };

  function userInfo(callback, kind) {
    var oauth = global('oauth');
    if (!oauth || !kestrel.oauth.accessToken) { return 'false'; }
    userInfoCallbacks[callback] = kind;
    oauth.httpGet(JSON.stringify({
      url: kestrel.config.openApiBase + 'user/get_user_info',
      callback: callback,
      accesstoken: kestrel.oauth.accessToken,
      openid: kestrel.oauth.openId,
      appid: appId,
      params: {}
    }));
    return 'true';
  }

  kestrel.info = {
    getUserInfo: function (callback) {
      var quiet = callback === 'getUserInfoNotShowResponse:';
      if (!quiet) { askedForUserInfo = true; }
      return userInfo(callback, quiet ? 'quiet' : 'show');
    }
  };

  kestrel.netmonitor = {
    status: '',
    statusChanged: function (status) { kestrel.netmonitor.status = status; }
  };

  // Shares to the JY app. The native side hands over the share description (the bytes stay with the natives);
  // the answer is the send result as decimal text: 6 the app is not registered with JY, 1 no JY app, 2 the JY app
  // takes no shares, 3 a link share refused by the checks, 4 image or file data refused by the checks, 5 content
  // the JY app cannot take (empty text, payment, chat); otherwise the answer of opening the share URL (0 opened,
  // -1 not opened).
  //
  // The share URL (the one place that fixes its form; the simulated JY app reads it):
  //   mjyapi://share/to_jy?version=1&callback_name=<JY scheme>&message_type=<5 or 7>&cflag=<flags>
  //       &object_type=<class>&title=<t>&description=<t>&text=<t>&url=<t>&image_url=<t>&flash_url=<t>
  //       &app_name=<t>&generalpastboard=<0 or 1>
  // Every <t> is percent-encoded UTF-8. The bytes of the share (preview, file or image data) lie as the large-data
  // dictionary on the named pasteboard "com.kestrel.mjy.api.apiLargeData", or under that type on the general
  // pasteboard when generalpastboard is 1 (a JY app that opens "mjyopensdkapiV2://"). JY answers by opening
  // "<JY scheme>://response_from_jy?error=<code>&error_description=<Base64 text>".
  var jyShareURL = 'mjyapi://share/to_jy';

  function yes(answer) { return answer === 'YES'; }

  function canOpen(api, url) { return yes(api.appCanOpenURL(JSON.stringify({ url: url }))); }

  // The large data of the share to its pasteboard; the answer code when the checks refuse the content, else 0.
  function putLargeData(api, d) {
    var type = d.object_type;
    if (d.isUrlObject === 'YES') {
      if (!yes(api.checkJYApiURLMessage()) || !yes(api.isLargeDataLengthLegal('url'))) { return 3; }
      api.setURLObjectPasteBoardDatas();
    } else if (type === 'JYApiImageObject') {
      if (!yes(api.isLargeDataLengthLegal('img'))) { return 4; }
      api.setImageObjectPasteBoardDatas();
    } else if (type === 'JYApiExtendObject') {
      if (!yes(api.isLargeDataLengthLegal('file'))) { return 4; }
      api.setExtendObjectPasteBoardDatas();
    } else if (type === 'JYApiCommonContentObject') {
      api.setCommonObjectPasteBoardDatas();
    } else if (type !== 'JYApiTextObject' || !d.text_data) {
      return 5;
    }
    return 0;
  }

  function shareMessageToJY(d) {
    var api = global('nativeApi');
    var dataMgr = global('KestrelDataMgr');
    if (!api || !d) { return '-1'; }
    if (!yes(api.isRegistScheme())) { return '6'; }
    if (!canOpen(api, 'mjy://')) { return '1'; }
    if (!canOpen(api, 'mjyapi://')) { return '2'; }
    var refused = putLargeData(api, d);
    // The natives keep the bytes under the key until the script lets go of them: they are on the pasteboard now.
    if (d.key_ImageDataArray && dataMgr) { dataMgr.removeKeyFromDataMgr(d.key_ImageDataArray); }
    if (refused) { return String(refused); }
    var fields = {
      version: '1',
      callback_name: api.getJYScheme(),
      message_type: d.message_type,
      cflag: d.cflag,
      object_type: d.object_type,
      title: d.object_title,
      description: d.object_description,
      text: d.text_data,
      url: d.object_targetUrl,
      image_url: d.object_imageUrl,
      flash_url: d.flash_url,
      app_name: d.app_name,
      generalpastboard: canOpen(api, 'mjyopensdkapiV2://') ? '1' : '0'
    };
    var query = [];
    for (var key in fields) {
      if (fields.hasOwnProperty(key)) { query.push(key + '=' + encodeURIComponent(String(fields[key] || ''))); }
    }
    return String(api.openURL(jyShareURL + '?' + query.join('&')));
  }

  kestrel.share = {
    shareMessageToJY: function (description) { return shareMessageToJY(description); }
  };
}());
