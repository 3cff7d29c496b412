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

  // Shares to the JY app are not served by this package yet.
  kestrel.share = {
    shareMessageToJY: function () { return '-1'; }
  };
}());
