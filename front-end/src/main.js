// The front end's entry: the style sheet and the application shell.

import './styles/index.css';
import { startPage } from './shell/app.js';

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => startPage());
else startPage();
