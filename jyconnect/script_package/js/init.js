// The JY-connect script package, evaluated first in the session's hidden page. It keeps the session's identity,
// chooses the sign-in route, runs the Open API calls, starts and feeds the analytics reporter and hands shares to the
// JY app. ES5 only: the page's engine refuses arrow functions and `let`.
//
// Calls the natives make into this package (each answer is text):
//   kestrel.kauth.init(appId)                     once per page build: registers with JY messaging, starts the
//                                                 reporter and reports the start (which refreshes the policy)
//   kestrel.kauth.login(perms), .inAuth(perms)    a sign-in: the JY app when it takes sign-in requests, else the web
//                                                 sign-in kit; the route's answer
//   kestrel.result.loginComplete(token, openId, expiryMs)
//   kestrel.result.shouldUserGetUserInfo()        'true' while the application's own user-information call runs
//   kestrel.result.httpResponse(cb, cb)           a script HTTP call ended; hands its result to the delivery native
//   kestrel.localresult.handleAuthorizeResult(url) 'YES' when the URL (URL-encoded) was a sign-in reply it handled
//   kestrel.localresult.sendStory(cb, cb)         'true' when the story was handed on (below)
//   kestrel.oauth.accessToken, .openId, .expirationDate   the identity, read and assigned by the natives
//   kestrel.netmonitor.statusChanged(status)
//   kestrel.info|plaza|weibo.<function>(cb, cb)   Open API calls (table `apiCalls`): 'true' when started, 'false'
//                                                 without a token; the caller's parameters wait with the natives
//                                                 under the callback name, the answer goes to the delegate operation
//                                                 of that name
//   kestrel.pub.jscall(key, key)                  an Open API call whose key is the API's path; the answer goes to
//                                                 the request-dictionary answer of the delegate
//   kestrel.share.shareMessageToJY(description)   a JY share; the decimal send result
//   appUtils.nativeWebViewCallback(url)           'true' when the script window may load the URL
//   kestrel_base.getUserInfo()                    the user-information call
//
// Calls this package makes into the natives:
//   oauth: registJYAPIWithJYAppId, authorizeInWebviewKitWithParams, jsCallHandleOpenURLByOAuth, httpGet, httpPost,
//     httpJsResponseCallbackType2, httpJsResponseCallbackType3, httpJsResponseCallbackUserInfo,
//     httpJsResponseNotShowCallbackUserInfo, sendStoryImple, closeNativeWebView
//   openApi: isAppVersion; openapi: saveDictionary, getJSVersion, getBundleIdentifier, openURL
//   sdk_reportUtils: startJY4Connect, trackCustomEvent
//   nativeApi: isRegistScheme, appCanOpenURL, checkJYApiURLMessage, isLargeDataLengthLegal, the four
//     set...PasteBoardDatas, getJYScheme, openURL; KestrelDataMgr: removeKeyFromDataMgr
//
// Open API addresses are paths under the Open API server ("user/get_user_info"); the session's HTTP natives put the
// server of its "openApiBase" setting in front of them. The last part of a path is the permission the call needs.
// The native objects are defined by the session after this file runs, so every call looks them up when it runs.
var kestrel = kestrel || {};
var appUtils = appUtils || {};
var kestrel_base = kestrel_base || {};

(function () {
  var appId = '';
  var userInfoAsked = 0;  // the application's own user-information calls under way
  var delivery = {};  // callback name -> how its results are delivered
  var jySignInScheme = 'mjyOpensdkSSoLogin://';

  function global(name) {
    var root = (function () { return this; })();
    return root[name];
  }

  function yes(answer) { return answer === 'YES'; }

  kestrel.scriptPackage = { name: 'avatar-jyconnect', version: 2 };

  kestrel.oauth = kestrel.oauth || { accessToken: '', openId: '', expirationDate: 0 };

  // The page's identity as the natives left it ('(null)' is what they write for none).
  function identity(value) { return value && value !== '(null)' ? String(value) : ''; }

  // The analytics reporter: every Open API call is reported with its path.
  function report(eventId, text) {
    var reporter = global('sdk_reportUtils');
    if (reporter) { reporter.trackCustomEvent(eventId, text); }
  }

  // ---- sign-in ----

  // Through the JY app when it takes sign-in requests, otherwise the web sign-in kit.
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
      var oauth = global('oauth');
      var reporter = global('sdk_reportUtils');
      // Registers the app with JY messaging (its mobile-JY id becomes the scheme JY answers shares on).
      if (oauth) { oauth.registJYAPIWithJYAppId(JSON.stringify({ appid: appId })); }
      // The reporter runs from the session's start; the start's report also refreshes the policy when it is due,
      // and the policy's answer switches the reporter.
      if (reporter) { reporter.startJY4Connect(appId); }
      report('init', appId);
      return 'true';
    },
    login: function (permissions) { return signIn(permissions); },
    inAuth: function (permissions) { return signIn(permissions); }
  };

  // ---- Open API calls ----

  // Starts one call; its result comes back through kestrel.result.httpResponse. POST sends the parameters the
  // natives keep under the callback name; GET sends none.
  function call(method, path, callback, native, operation) {
    var oauth = global('oauth');
    var token = identity(kestrel.oauth.accessToken);
    if (!oauth || !token) { return 'false'; }
    delivery[callback] = { native: native, operation: operation };
    var request = {
      url: path,
      callback: callback,
      accesstoken: token,
      openid: identity(kestrel.oauth.openId),
      appid: appId
    };
    if (method === 'POST') {
      request.key = callback;
      oauth.httpPost(JSON.stringify(request));
    } else {
      request.params = {};
      oauth.httpGet(JSON.stringify(request));
    }
    report('requireApi', path);
    return 'true';
  }

  // category -> function -> [method, path]; each result goes to the delegate operation named by the callback, with
  // the server's "ret" turned into the detailed code.
  var apiCalls = {
    'kestrel.info': {
      getVipUserInfo: ['GET', 'user/get_vip_info'],
      getVipUserRichInfo: ['GET', 'user/get_vip_rich_info']
    },
    'kestrel.plaza': {
      listAlbum: ['GET', 'photo/list_album'],
      listPhotos: ['POST', 'photo/list_photo'],
      addShare: ['POST', 'share/add_share'],
      uploadPicture: ['POST', 'photo/upload_pic'],
      addAlbum: ['POST', 'photo/add_album'],
      sendBlog: ['POST', 'blog/add_one_blog'],
      sendShuoshuo: ['POST', 'shuoshuo/add_topic']
    },
    'kestrel.weibo': {
      checkFans: ['POST', 'user/check_page_fans'],
      nickTips: ['POST', 't/match_nick_tips_weibo'],
      atFriends: ['POST', 't/get_intimate_friends_weibo']
    }
  };

  function defineCategory(name, object) {
    var functions = apiCalls[name];
    for (var f in functions) {
      if (functions.hasOwnProperty(f)) {
        object[f] = (function (method, path) {
          return function (callback) {
            return call(method, path, String(callback), 'httpJsResponseCallbackType2', String(callback));
          };
        }(functions[f][0], functions[f][1]));
      }
    }
    return object;
  }

  function userInfo(callback) {
    var quiet = callback === 'getUserInfoNotShowResponse:';
    var started = call('GET', 'user/get_user_info', callback,
                       quiet ? 'httpJsResponseNotShowCallbackUserInfo' : 'httpJsResponseCallbackUserInfo', callback);
    if (started === 'true' && !quiet) { userInfoAsked += 1; }
    return started;
  }

  kestrel.info = defineCategory('kestrel.info', {
    getUserInfo: function (callback) { return userInfo(String(callback)); }
  });
  kestrel.plaza = defineCategory('kestrel.plaza', {});
  kestrel.weibo = defineCategory('kestrel.weibo', {});

  // A call the application names itself: the key is the API's path; the result goes to the request-dictionary
  // answer of the delegate.
  kestrel.pub = {
    jscall: function (key) {
      key = String(key);
      if (!/^[A-Za-z0-9_]+(\/[A-Za-z0-9_]+)*$/.test(key)) { return 'false'; }
      return call('POST', key, key, 'httpJsResponseCallbackType3', key);
    }
  };

  kestrel_base.getUserInfo = function () { return kestrel.info.getUserInfo('getUserInfoResponse:'); };

  kestrel.result = {
    loginComplete: function (token, openId, expiry) {
      kestrel.oauth.accessToken = token;
      kestrel.oauth.openId = openId;
      kestrel.oauth.expirationDate = expiry;
    },
    shouldUserGetUserInfo: function () { return userInfoAsked > 0 ? 'true' : 'false'; },
    // A script HTTP call ended; its result waits with the natives under the callback name.
    httpResponse: function (callback) {
      var oauth = global('oauth');
      var how = delivery[callback];
      if (!oauth || !how) { return; }
      oauth[how.native](JSON.stringify({ key: callback, callback: how.operation }));
      if (how.native === 'httpJsResponseCallbackUserInfo') { userInfoAsked = Math.max(0, userInfoAsked - 1); }
    }
  };

  // ---- incoming URLs and the story ----

  // A Plaza app that takes stories (version 3 and later) gets them; otherwise the story goes to the Open API.
  function plazaTakesStories() {
    var openApi = global('openApi');
    return openApi && openApi.isAppVersion(JSON.stringify({
      v5: 'mplazaopensdkapiV2://', v4: 'mplazaopensdkapi19://', v3: 'mplazaopensdkapi://'
    })) === 'true';
  }

  kestrel.localresult = {
    // An incoming URL (URL-encoded): sign-in replies of the callback scheme go to the native reply handling.
    handleAuthorizeResult: function (encodedURL) {
      var oauth = global('oauth');
      var url = '';
      try { url = decodeURIComponent(String(encodedURL).replace(/\+/g, ' ')); } catch (e) { return 'NO'; }
      if (!oauth || url.indexOf('kestrel' + appId + '://') !== 0) { return 'NO'; }
      return oauth.jsCallHandleOpenURLByOAuth(JSON.stringify({ urlStr: encodedURL })) === 'YES' ? 'YES' : 'NO';
    },
    // The story's parameters wait with the natives under the callback name ("sendStory").
    sendStory: function (callback) {
      var oauth = global('oauth');
      if (!oauth || !identity(kestrel.oauth.accessToken)) { return 'false'; }
      if (plazaTakesStories()) {
        return yes(oauth.sendStoryImple(JSON.stringify({
          accesstoken: identity(kestrel.oauth.accessToken),
          openid: identity(kestrel.oauth.openId)
        }))) ? 'true' : 'false';
      }
      return call('POST', 'share/add_story', String(callback), 'httpJsResponseCallbackType2', 'sendStoryResponse:');
    }
  };

  kestrel.netmonitor = {
    status: '',
    statusChanged: function (status) { kestrel.netmonitor.status = status; }
  };

  // The script window: web pages load; the app's own callback scheme closes the window; other schemes do not load.
  appUtils.nativeWebViewCallback = function (url) {
    url = String(url);
    if (url.indexOf('kestrel' + appId + '://') === 0) {
      var oauth = global('oauth');
      if (oauth) { oauth.closeNativeWebView(); }
      return 'false';
    }
    return /^(https?:|file:|about:)/i.test(url) ? 'true' : 'false';
  };

  // ---- shares to the JY app ----

  // The native side hands over the share description (the bytes stay with the natives); the answer is the send
  // result as decimal text: 6 the app is not registered with JY, 1 no JY app, 2 the JY app takes no shares, 3 a link
  // share refused by the checks, 4 image or file data refused by the checks, 5 content the JY app cannot take
  // (empty text, payment, chat); otherwise the answer of opening the share URL (0 opened, -1 not opened).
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
